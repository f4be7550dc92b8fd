// Every way the run can end unasked keeps an unsaved text: SIGTERM, SIGHUP and
// SIGINT (a shutdown, a closed terminal, Ctrl+C), the display server going
// away, the session manager ending the session.
#pragma once

class TForm1;

namespace windows {

// From here on the three signals become an event of the user-interface
// thread, which leaves a file that a save is writing whole
// (editor::EndSaveUnderWay), writes the copy when the form's text is
// modified and then ends the program by the same signal. The form is also the one whose text
// KeepUnsavedTextOfTheProgram keeps.
void EndOnSignals(TForm1& form);

// Writes the form's text to its emergency copy when it is modified, and
// names the copy in one line on standard error. Reads the text where it is
// stored and runs no event loop, so that it serves where none can run.
void KeepUnsavedText(const TForm1& form);

// For a run that ends without a way back to the event loop (the display
// server is gone): a save under way left whole, then KeepUnsavedText of the
// form EndOnSignals was given, if any. May be called on any thread.
void KeepUnsavedTextOfTheProgram();

// The session manager asks the program to commit its data before the
// session ends. With unsaved text: the save question when the session lets
// the program ask (false when the user cancels, which cancels the end),
// else the emergency copy. True when the session may end.
bool MayEndWithSession(TForm1& form, bool mayInteract);

// From here on the session's end goes through MayEndWithSession.
void EndWithSession(TForm1& form);

} // namespace windows
