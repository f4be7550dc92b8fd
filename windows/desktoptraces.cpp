#include "windows/desktoptraces.h"

#include <QCoreApplication>

#include <dlfcn.h>

namespace windows {

void KeepDialogsFromRecording() {
    // Only a platform theme loads GTK here; asking does not load it.
    void* gtk = ::dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!gtk)
        return;
    ::dlclose(gtk);
    // A file dialog makes its platform dialog as it is made, before any
    // option of its own could say no: only the application's attribute can.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

} // namespace windows
