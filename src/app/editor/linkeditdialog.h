#pragma once

#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;

namespace pendra {

// The link dialog (LinkEditerWindowController): one address field, OK and Cancel. OK is the
// default button, so Return accepts.
class LinkEditDialog : public QDialog {
public:
    explicit LinkEditDialog(const QString& initialAddress, QWidget* parent = nullptr);

    // The address as typed, untrimmed.
    QString address() const;

    // Asks modally over the parent's window. The address as typed (blank means "remove the
    // link") on OK, nothing on Cancel.
    static std::optional<QString> ask(QWidget* parent, const QString& initialAddress);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_address = nullptr;
};

} // namespace pendra
