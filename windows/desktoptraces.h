// What the desktop's own code, loaded into the program by Qt's platform
// theme, would keep of the files the program opens and saves.
#pragma once

namespace windows {

// Once the application object exists (the platform theme comes with it) and
// before the first dialog: where the GTK platform theme has brought GTK into
// the process, the program's dialogs are Qt's own. GTK's file chooser adds
// every file chosen to the desktop's recent files (and makes its folders in
// the home as soon as it is made), and GTK's one setting against that,
// gtk-recent-files-enabled, empties the user's whole list of recent files
// instead. Qt's own dialog keeps nothing: its settings go nowhere (see
// SetUpApplication).
void KeepDialogsFromRecording();

} // namespace windows
