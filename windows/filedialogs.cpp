#include "windows/filedialogs.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStringList>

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
}

// A file name as the system has it (bytes in the locale's encoding).
QString FileNameToQt(std::string_view name) {
    return QFile::decodeName(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

} // namespace windows
