// How the file dialogs are set up: the filter lists in Qt's syntax, a name
// that need not exist for Open, no question about overwriting and no
// extension added for Save as, and file names as the system has them.
#pragma once

#include <QString>

#include <string_view>

class QFileDialog;

namespace windows {

// `filter` is "Description|pattern|..."; `filterIndex` counts from 1.
void SetUpFileDialog(QFileDialog& dialog, bool save, std::string_view filter, int filterIndex);

// A file name as the system has it (bytes in the locale's encoding).
QString FileNameToQt(std::string_view name);

} // namespace windows
