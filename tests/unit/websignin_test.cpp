#include "sync/websignin.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace pendra;

namespace {

// A service page of 50,000 nested elements around its form is read on a thread with a small
// stack: the parse is bounded and the walks over the tree do not recurse per element.
TEST(WebSignInPages, DeeplyNestedPagesAreReadWithASmallStack) {
    const int depth = 50'000;
    const QString form = u"<form id=\"form\" method=\"post\" action=\"/clientlogin.aspx\">"
                         u"<input name=\"__REQUESTTOKEN\" value=\"t\"><input name=\"ptname\">"
                         u"<input name=\"ptpwd\" type=\"password\"></form>"_s;
    const QString page = u"<html><body>"_s + form + QString(u"<div>"_s).repeated(depth) +
                         u"<span>deep</span>"_s + QString(u"</div>"_s).repeated(depth) +
                         u"</body></html>"_s;
    const QString result = u"<html><body><result><userid>7</userid><token>tok</token>"_s
                           u"<username>Ann</username></result>"_s +
                           QString(u"<b>"_s).repeated(depth) + u"</body></html>"_s;
    std::optional<WebSignIn::Form> parsed;
    std::optional<WebSignIn::Result> signedIn;
    QThread* reader = QThread::create([&] {
        parsed = WebSignIn::parseForm(page, QUrl(u"http://127.0.0.1/"_s), u"ann"_s, u"pw"_s);
        signedIn = WebSignIn::parseResultPage(result);
    });
    reader->setStackSize(256 * 1024);
    reader->start();
    ASSERT_TRUE(reader->wait(120'000));
    delete reader;
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->fields.size(), 3);
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->token, u"tok"_s);
    EXPECT_EQ(signedIn->userName, u"Ann"_s);
}

} // namespace
