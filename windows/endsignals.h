// SIGTERM, SIGHUP and SIGINT (a shutdown, a closed terminal, Ctrl+C) end the
// program only after an unsaved text has been written to an emergency copy.
#pragma once

class TForm1;

namespace windows {

// From here on the three signals become an event of the user-interface
// thread, which writes the copy when the form's text is modified and then
// ends the program by the same signal.
void EndOnSignals(TForm1& form);

} // namespace windows
