#pragma once

#include "ptkeycombo.h"

#include <QPointer>
#include <QString>
#include <functional>

namespace pendra {

// One global hotkey: what it is called, its key combination and what pressing it does. While it
// is registered it carries the number the hotkey centre gave it and the service's handle.
class PTHotKey {
public:
    using Action = std::function<void(PTHotKey&)>;

    PTHotKey(const QString& identifier, const PTKeyCombo& keyCombo);

    const QString& identifier() const { return m_identifier; }
    const PTKeyCombo& keyCombo() const { return m_keyCombo; }
    // The action runs only while the target lives.
    void setTarget(QObject* target) { m_target = target; }
    void setAction(Action action) { m_action = std::move(action); }
    void invoke();

    // Set by the hotkey centre: 0 and 0 while not registered.
    quint32 number() const { return m_number; }
    quintptr handle() const { return m_handle; }
    bool isRegistered() const { return m_handle != 0; }

private:
    friend class PTHotKeyCenter;
    QString m_identifier;
    PTKeyCombo m_keyCombo;
    QPointer<QObject> m_target;
    Action m_action;
    quint32 m_number = 0;
    quintptr m_handle = 0;
};

} // namespace pendra
