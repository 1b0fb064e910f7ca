#pragma once

#include <QObject>
#include <functional>

namespace pendra {

// The native object the editor page reaches through the web channel as "NoteEditer". It offers
// the page exactly two calls and has no signals or properties of its own; what the calls do is
// given by the editor as plain functions, out of the page's reach.
class EditorBridge : public QObject {
    Q_OBJECT

public:
    EditorBridge(std::function<void()> ready, std::function<void(int)> openAttachment,
                 QObject* parent = nullptr)
        : QObject(parent)
        , m_ready(std::move(ready))
        , m_openAttachment(std::move(openAttachment)) {}

    // The page is ready for notes.
    Q_INVOKABLE void initEditFinish() {
        if (m_ready)
            m_ready();
    }
    // The page asks to open the attachment registered under `index`.
    Q_INVOKABLE void openAttachHandler_(int index) {
        if (m_openAttachment)
            m_openAttachment(index);
    }

private:
    std::function<void()> m_ready;
    std::function<void(int)> m_openAttachment;
};

} // namespace pendra
