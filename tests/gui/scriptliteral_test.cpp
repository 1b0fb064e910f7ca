#include "text/stringutil.h"

#include <QJSEngine>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// A value put into a script must come back from the script engine exactly as it went in, and
// never end the literal or the script element around it.
TEST(ScriptStringLiteral, EvaluatesToTheSameTextInARealScriptEngine) {
    const QString values[] = {
        u""_s,
        u"plain"_s,
        u"it's"_s,
        uR"(say "hi")"_s,
        uR"(back\slash\)"_s,
        uR"(\')"_s,
        u"line\nbreak\r\n"_s,
        u"tab\tand\u0001control\u007f"_s,
        u"sep\u2028ar\u2029ators"_s,
        u"</script><script>alert(1)</script>"_s,
        u"中文密码🙂"_s,
        u"'); document.getElementById('form').submit(); ('"_s,
    };
    QJSEngine engine;
    for (const QString& v : values) {
        const QString literal = pendra::scriptStringLiteral(v);
        SCOPED_TRACE(literal.toStdString());
        EXPECT_FALSE(literal.contains(u"</"_s));
        EXPECT_FALSE(literal.contains(u'\n'));
        const QJSValue result = engine.evaluate(u"var x = "_s + literal + u"; x"_s);
        ASSERT_FALSE(result.isError()) << result.toString().toStdString();
        EXPECT_EQ(result.toString(), v);
    }
}
