/*
 * Builds the trash bar: a muted note label on the left, a stretch, then the restore and
 * delete-forever buttons, whose clicks are passed on unchanged as the bar's two signals. Painting
 * fills the whole bar with the bar colour and draws a border line along its bottom.
 */
#include "trashbar.h"

#include "common/strings.h"
#include "editoricons.h"
#include "editortheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace pendra {

TrashBar::TrashBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("trashBar"));

    auto* note = new QLabel(Strings::text(QStringLiteral("TRASH_BAR_NOTE_IN_TRASH")), this);
    note->setObjectName(QStringLiteral("trashBarLabel"));
    QPalette lp = note->palette();
    lp.setColor(QPalette::WindowText, editortheme::kMutedText);
    note->setPalette(lp);

    // Each button gets a fixed object name, a localised title and a 16-pixel icon. autoDefault is
    // off, so the button never becomes a default button when the bar sits in a dialog.
    auto button = [this](const QString& name, const QString& key, EditorIcon icon) {
        auto* b = new QPushButton(editorIcon(icon), Strings::text(key), this);
        b->setObjectName(name);
        b->setIconSize(QSize(16, 16));
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* restore = button(QStringLiteral("restoreButton"),
                                  QStringLiteral("TRASH_BAR_RESTORE"), EditorIcon::Restore);
    QPushButton* remove =
        button(QStringLiteral("deleteForeverButton"), QStringLiteral("TRASH_BAR_DELETE_FOREVER"),
               EditorIcon::DeleteForever);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 8, 6);
    row->setSpacing(8);
    row->addWidget(note);
    row->addStretch();
    row->addWidget(restore);
    row->addWidget(remove);

    connect(restore, &QPushButton::clicked, this, &TrashBar::restoreRequested);
    connect(remove, &QPushButton::clicked, this, &TrashBar::deleteForeverRequested);
}

void TrashBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), editortheme::kBarBackground);
    p.setPen(editortheme::kBarBorder);
    // The line is drawn on the last pixel row, height() - 1, so it stays inside the widget's rect.
    p.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace pendra
