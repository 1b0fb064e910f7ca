/*
 * Prompts for a link address in a small window-modal dialog: a label, one line edit prefilled with
 * the given address, and Cancel and OK buttons wired to reject and accept. ask() builds the dialog
 * on the stack, runs it with exec() and reads the field only when it ended Accepted, so any other
 * ending yields no value. showEvent places the dialog against the parent's top-level window before
 * the base class shows it.
 */
#include "linkeditdialog.h"

#include "common/strings.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pendra {

LinkEditDialog::LinkEditDialog(const QString& initialAddress, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("LinkEditerWindow"));
    setWindowTitle(Strings::text(QStringLiteral("LINK_EDIT_TITLE")));
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(420);

    auto* label = new QLabel(Strings::text(QStringLiteral("LINK_EDIT_ADDRESS_LABEL")), this);
    label->setObjectName(QStringLiteral("addressLabel"));
    m_address = new QLineEdit(initialAddress, this);
    m_address->setObjectName(QStringLiteral("addressField"));
    m_address->setPlaceholderText(QStringLiteral("https://"));
    m_address->setMinimumHeight(26);
    m_address->selectAll();
    label->setBuddy(m_address);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel =
        buttons->addButton(Strings::text(QStringLiteral("CANCEL")), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Without this, focusing Cancel would make it the default button and Return would cancel
    // instead of accepting.
    cancel->setAutoDefault(false);
    QPushButton* ok =
        buttons->addButton(Strings::text(QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 14);
    column->setSpacing(8);
    column->addWidget(label);
    column->addWidget(m_address);
    column->addSpacing(6);
    column->addWidget(buttons);
}

QString LinkEditDialog::address() const {
    return m_address->text();
}

void LinkEditDialog::showEvent(QShowEvent* event) {
    // Like a sheet: centred on the parent window, just below its top edge.
    if (QWidget* p = parentWidget()) {
        const QRect frame = p->window()->geometry();
        // For a parent window 800 wide at x 100, center().x() is (100 + 899) / 2 = 499, so a
        // 420-wide dialog goes to x 289, 30 pixels below the window's top.
        move(frame.center().x() - width() / 2, frame.top() + 30);
    }
    QDialog::showEvent(event);
}

std::optional<QString> LinkEditDialog::ask(QWidget* parent, const QString& initialAddress) {
    LinkEditDialog dialog(initialAddress, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.address();
}

} // namespace pendra
