#include "windows/filedialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStringList>
#include <QTreeView>
#include <QUrl>

namespace windows {

namespace {

// "Description|pattern|..." as Qt's name filters. Descriptions are shown as
// they stand; a pattern also matches its usual other spellings, lower case
// first. (Qt's own dialog matches in any case already; the platform's may
// not.)
QStringList NameFilters(std::string_view filter) {
    const QStringList parts =
        QString::fromLatin1(filter.data(), static_cast<qsizetype>(filter.size()))
            .split(QChar(u'|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& pattern = parts[i + 1];
        QStringList spellings;
        if (pattern == QStringLiteral("*.*")) {
            spellings << QStringLiteral("*"); // "*.*" would hide names without a dot
        } else {
            const QString lower = pattern.toLower();
            const qsizetype dot = lower.lastIndexOf(QChar(u'.'));
            QString capitalized = lower;
            if (dot >= 0 && dot + 1 < capitalized.size())
                capitalized[dot + 1] = capitalized[dot + 1].toUpper();
            for (const QString& spelling : {lower, pattern.toUpper(), capitalized})
                if (!spellings.contains(spelling))
                    spellings << spelling;
        }
        filters << QStringLiteral("%1 (%2)").arg(parts[i], spellings.join(QChar(u' ')));
    }
    return filters;
}

// Qt's own save dialog puts the first pattern's extension on the name when
// the user picks a type; here the type only filters what the dialog shows, and
// the name stays as typed or proposed. (The platform's dialogs have no such
// widgets and leave the name alone.)
void KeepNameWhenTypeChanges(QFileDialog& dialog) {
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!types || !name)
        return;
    QObject::disconnect(types, &QComboBox::activated, &dialog, nullptr);
    QObject::connect(types, &QComboBox::activated, &dialog, [&dialog, name](int index) {
        const QString kept = name->text();
        dialog.selectNameFilter(dialog.nameFilters().value(index));
        if (name->text() != kept)
            name->setText(kept);
    });
}

// The places of Qt's own dialog: Computer and the home as it has them, then
// the user's folders of the desktop (Documents, Downloads ...) and the
// folders bookmarked in the desktop's file chooser, those that exist.
QList<QUrl> Places() {
    QList<QUrl> places{QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(QDir::homePath())};
    QStringList seen{QDir::homePath()};
    const auto add = [&](const QString& folder) {
        const QString clean = QDir::cleanPath(folder);
        if (clean.isEmpty() || seen.contains(clean) || !QFileInfo(clean).isDir())
            return;
        seen << clean;
        places << QUrl::fromLocalFile(clean);
    };
    for (QStandardPaths::StandardLocation folder :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
          QStandardPaths::DownloadLocation, QStandardPaths::MusicLocation,
          QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation})
        add(QStandardPaths::writableLocation(folder));
    // GTK's bookmarks: a URL a line, its label after a space. Folders of
    // other computers (sftp://, smb://) are not the dialog's to show.
    QFile bookmarks(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                    QStringLiteral("/gtk-3.0/bookmarks"));
    if (bookmarks.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : bookmarks.readAll().split('\n')) {
            const QUrl url = QUrl::fromEncoded(line.left(line.indexOf(' ')).trimmed());
            if (url.isLocalFile() && url.host().isEmpty())
                add(url.toLocalFile());
        }
    }
    return places;
}

// Qt's own dialog sizes its columns for short samples ("128.88 GB",
// "mp3Folder"), so sizes and types such as "plain text document" come cut.
// The columns take what the folder shows once it is read, and the dialog
// grows to hold them, up to the screen's width.
void FitColumns(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (!view || !model)
        return;
    const QFontMetrics metrics(view->font());
    dialog.ensurePolished();
    if (dialog.layout())
        dialog.layout()->activate();
    // Before the folder is read: what its columns usually hold.
    const int margin = 2 * metrics.horizontalAdvance(QLatin1Char('w'));
    QHeaderView* header = view->header();
    header->resizeSection(1, metrics.horizontalAdvance(QStringLiteral("1023.99 KiB")) + margin);
    const QString plainText =
        QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment();
    header->resizeSection(2, metrics.horizontalAdvance(plainText) + margin);
    // The places whole, too.
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    auto* places = dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
    if (splitter && places && splitter->count() == 2) {
        const int wanted = places->sizeHintForColumn(0) + 2 * places->frameWidth() + margin;
        const QList<int> sizes = splitter->sizes();
        if (sizes.value(0) < wanted) {
            const int total = sizes.value(0) + sizes.value(1);
            dialog.resize(dialog.width() + wanted - sizes.value(0), dialog.height());
            splitter->setSizes({wanted, total - sizes.value(0)});
        }
    }
    const int nameAtLeast = 12 * metrics.horizontalAdvance(QLatin1Char('w'));
    const auto grow = [&dialog, view, header, nameAtLeast] {
        int columns = 0;
        for (int c = 0; c < header->count(); ++c) {
            // The name takes what is left; the others what they hold, never less.
            if (c > 0) {
                const int before = header->sectionSize(c);
                view->resizeColumnToContents(c);
                if (header->sectionSize(c) < before)
                    header->resizeSection(c, before);
            }
            columns += header->sectionSize(c);
        }
        // What lies beside the columns: the places, the dialog's frame and
        // margins, the view's frame and its scroll bar.
        const int around = dialog.width() - view->viewport()->width();
        int room = columns + around;
        if (const QScreen* screen = dialog.screen())
            room = std::min(room, screen->availableGeometry().width());
        if (room > dialog.width())
            dialog.resize(room, dialog.height());
        // On a narrow screen the name gives way, the other columns stay whole.
        const int over = columns + around - room;
        if (over > 0)
            header->resizeSection(0, std::max(header->sectionSize(0) - over, nameAtLeast));
    };
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, grow);
    grow();
}

} // namespace

void SetUpFileDialog(QFileDialog& dialog, bool save, std::string_view filter, int filterIndex) {
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = NameFilters(filter);
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size())
        dialog.selectNameFilter(filters[filterIndex - 1]);
    if (save)
        KeepNameWhenTypeChanges(dialog);
    dialog.setSidebarUrls(Places());
    FitColumns(dialog);
}

// A file name as the system has it (bytes in the locale's encoding).
QString FileNameToQt(std::string_view name) {
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

} // namespace windows
