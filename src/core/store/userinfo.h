/*
 * Typed accessors over a Record holding one account row. Each getter and setter pair reads or
 * writes one Attr slot through the Record helper that matches the column type in userinfo.cpp.
 */
#pragma once

#include "record.h"

namespace pendra {

// One signed-in account.
class UserInfo : public Record {
public:
    enum Attr {
        Createtime,
        Isvip,
        Localpwd,
        Localpwdhint,
        Loginname,
        Name,
        Selected,
        Vexaid,
        Token,
        Totalquota,
        Usedquota,
        // Must stay last. userinfo.cpp asserts that it equals the number of attribute entries.
        AttrCount
    };
    static const EntityInfo& entityInfo();
    UserInfo();

    // Dates are stored as integer milliseconds since the epoch.
    QDateTime createtime() const { return date(Createtime); }
    void setCreatetime(const QDateTime& v) { setDate(Createtime, v); }
    // Returned as the raw QVariant, unlike selected, which is narrowed to int.
    QVariant isvip() const { return value(Isvip); }
    void setIsvip(const QVariant& v) { setValue(Isvip, v); }
    QString localpwd() const { return string(Localpwd); }
    void setLocalpwd(const QString& v) { setString(Localpwd, v); }
    QString localpwdhint() const { return string(Localpwdhint); }
    void setLocalpwdhint(const QString& v) { setString(Localpwdhint, v); }
    QString loginname() const { return string(Loginname); }
    void setLoginname(const QString& v) { setString(Loginname, v); }
    QString name() const { return string(Name); }
    void setName(const QString& v) { setString(Name, v); }
    int selected() const { return int(integer(Selected)); }
    void setSelected(int v) { setInteger(Selected, v); }
    QString vexaid() const { return string(Vexaid); }
    void setVexaid(const QString& v) { setString(Vexaid, v); }
    QString token() const { return string(Token); }
    void setToken(const QString& v) { setString(Token, v); }
    // Quotas are kept as text. The JSON parser turns a numeric quota such as 1024 into "1024".
    QString totalquota() const { return string(Totalquota); }
    void setTotalquota(const QString& v) { setString(Totalquota, v); }
    QString usedquota() const { return string(Usedquota); }
    void setUsedquota(const QString& v) { setString(Usedquota, v); }
};

} // namespace pendra
