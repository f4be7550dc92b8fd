#include "windows/endsignals.h"

#include "editor/emergency.h"
#include "editor/filelayer.h"
#include "windows/encrypt.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace windows {

namespace {

constexpr int EndSignals[] = {SIGTERM, SIGHUP, SIGINT};

int signalPipe[2] = {-1, -1};

// The form whose text a run that ends unasked keeps, while it exists.
std::atomic<const TForm1*> watchedForm{nullptr};

// Forgets the form as it goes.
class FormWatch : public QObject {
public:
    explicit FormWatch(TForm1& form) : QObject(&form) { watchedForm = &form; }
    ~FormWatch() override { watchedForm = nullptr; }
};

// All a handler may safely do: pass the signal's number on.
void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(signalPipe[1], &number, 1);
    errno = saved;
}

[[noreturn]] void EndBy(int signal) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(signal, &plain, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace

void KeepUnsavedText(const TForm1& form) {
    if (form.State().Modified != 1)
        return;
    const auto pieces = form.MemoPieces();
    const std::string name =
        editor::WriteEmergencyCopy(pieces, form.State().CurrentFileName, editor::HomeFolder());
    // The one line the user may see of it, when a terminal is there.
    if (!name.empty())
        std::fprintf(stderr, "The unsaved text was written to %s\n", name.c_str());
    else
        std::fprintf(stderr, "The unsaved text could not be written anywhere\n");
    std::fflush(stderr);
}

void KeepUnsavedTextOfTheProgram() {
    editor::EndSaveUnderWay();
    if (const TForm1* form = watchedForm.load())
        KeepUnsavedText(*form);
}

void EndOnSignals(TForm1& form) {
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    new FormWatch(form);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &form);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [&form] {
        unsigned char number = 0;
        if (::read(signalPipe[0], &number, 1) != 1)
            return;
        // A save under way leaves the file whole before the copy is written.
        editor::EndSaveUnderWay();
        KeepUnsavedText(form);
        EndBy(number);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : EndSignals) {
        // A signal ignored from the start (nohup, a background job) stays so.
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

bool MayEndWithSession(TForm1& form, bool mayInteract) {
    if (form.State().Modified != 1)
        return true;
    if (mayInteract)
        return form.AskBeforeTheEnd();
    KeepUnsavedText(form);
    return true;
}

void EndWithSession(TForm1& form) {
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager& manager) {
                         // Asking for interaction only when there is something to ask.
                         const bool ask = form.State().Modified == 1 && manager.allowsInteraction();
                         if (!MayEndWithSession(form, ask))
                             manager.cancel();
                         if (ask)
                             manager.release();
                     });
}

} // namespace windows
