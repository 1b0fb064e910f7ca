/*
 * Signs in the way a browser would, using synchronous HTTP requests. It fetches the sign-in page
 * and parses its HTML with gumbo. From it, it rebuilds the form with the login name and password
 * filled in. It submits the form as POST form data or as a GET query, then reads the account from
 * the result page or works out an error message. The tree helpers walk with an explicit stack, and
 * cookies are refused for the whole exchange.
 */
#include "websignin.h"

#include "base/servicehosts.h"
#include "net/asiformdatarequest.h"
#include "net/cookiestore.h"
#include "text/htmlnesting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>
#include <functional>
#include <gumbo.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace pendra {

namespace {

using Output = std::unique_ptr<GumboOutput, std::function<void(GumboOutput*)>>;

// Service pages are untrusted: the parser keeps no error list (each entry copied the open
// elements) and sees the page with its nesting bounded.
Output parse(const QByteArray& utf8) {
    // The options are built once and kept static, because the deleter below must give
    // gumbo_destroy_output the same options the parse used.
    static const GumboOptions options = [] {
        GumboOptions o = kGumboDefaultOptions;
        o.max_errors = 0;
        return o;
    }();
    const QByteArray bounded = HtmlNesting::bounded(utf8);
    GumboOutput* out =
        gumbo_parse_with_options(&options, bounded.constData(), size_t(bounded.size()));
    return Output(out, [](GumboOutput* o) { gumbo_destroy_output(&options, o); });
}

const GumboVector* childrenOf(const GumboNode* node) {
    // Only elements and templates carry children; text and comment nodes give null, so walk never
    // hands them to a visit and the callbacks can read n->v.element.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return nullptr;
    return &node->v.element.children;
}

QString tagName(const GumboNode* node) {
    const GumboElement& e = node->v.element;
    // Known tags get gumbo's normalized name. Unknown ones, such as userid or token, are cut from
    // the source text by gumbo_tag_from_original_text and then lowercased.
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(e.tag));
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

QString attribute(const GumboNode* node, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&node->v.element.attributes, name);
    return a ? QString::fromUtf8(a->value) : QString();
}

bool hasAttribute(const GumboNode* node, const char* name) {
    return gumbo_get_attribute(&node->v.element.attributes, name) != nullptr;
}

// Visits the elements below and including `node` in document order; a visit answering false
// skips that element's children. Iterative, so no page can exhaust the stack.
void walk(const GumboNode* node, const std::function<bool(const GumboNode*)>& visit) {
    // Children are pushed last-first so the first child is popped next, giving document order. For
    // children A, B, C, the stack gets C, B, A, and A's subtree is finished before B.
    std::vector<const GumboNode*> pending{node};
    while (!pending.empty()) {
        const GumboNode* n = pending.back();
        pending.pop_back();
        const GumboVector* children = childrenOf(n);
        // Nodes without a child list are dropped unvisited; a visit answering false keeps that
        // element's subtree off the stack.
        if (!children || !visit(n))
            continue;
        for (unsigned i = children->length; i-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
}

// Joins text, whitespace and CDATA below the node in document order, using the same last-first
// stack; comments add nothing.
QString textOf(const GumboNode* node) {
    QString out;
    std::vector<const GumboNode*> pending{node};
    while (!pending.empty()) {
        const GumboNode* n = pending.back();
        pending.pop_back();
        if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
            n->type == GUMBO_NODE_CDATA) {
            out += QString::fromUtf8(n->v.text.text);
        } else if (const GumboVector* children = childrenOf(n)) {
            for (unsigned i = children->length; i-- > 0;)
                pending.push_back(static_cast<const GumboNode*>(children->data[i]));
        }
    }
    return out;
}

} // namespace

std::optional<WebSignIn::Form> WebSignIn::parseForm(const QString& html, const QUrl& pageUrl,
                                                    const QString& loginName,
                                                    const QString& password) {
    const Output doc = parse(html.toUtf8());
    const GumboNode* formNode = nullptr;
    walk(doc->root, [&](const GumboNode* n) {
        if (!formNode && n->v.element.tag == GUMBO_TAG_FORM && attribute(n, "id") == u"form"_s)
            formNode = n;
        // Once the form is found, every later visit answers false, so no further subtree is
        // entered and the search ends quickly.
        return !formNode;
    });
    if (!formNode)
        return std::nullopt;
    Form form;
    // A relative action is resolved against the URL the page was read from.
    form.action = pageUrl.resolved(QUrl(attribute(formNode, "action")));
    form.method = attribute(formNode, "method").toUpper();
    // Any method other than POST, including a missing one, is sent as GET.
    if (form.method != u"POST"_s)
        form.method = u"GET"_s;
    // The controls a script's form.submit() sends: named inputs (not buttons, not unchecked
    // boxes), text areas and selects.
    walk(formNode, [&](const GumboNode* n) {
        const QString name = attribute(n, "name");
        const QString id = attribute(n, "id");
        switch (n->v.element.tag) {
        case GUMBO_TAG_INPUT: {
            // A missing type gives an empty string, and such an input is kept like a text field.
            const QString type = attribute(n, "type").toLower();
            if (name.isEmpty() || type == u"submit"_s || type == u"button"_s ||
                type == u"image"_s || type == u"reset"_s || type == u"file"_s)
                return true;
            if ((type == u"checkbox"_s || type == u"radio"_s) && !hasAttribute(n, "checked"))
                return true;
            QString value = attribute(n, "value");
            // The login and password inputs are found by id and get the caller's values in place
            // of the page's, still under the page's field names.
            if (id == u"ptname"_s)
                value = loginName;
            else if (id == u"ptpwd"_s)
                value = password;
            form.fields.append({name, value});
            return true;
        }
        case GUMBO_TAG_TEXTAREA:
            if (!name.isEmpty())
                form.fields.append({name, textOf(n)});
            return false;
        case GUMBO_TAG_SELECT:
            if (!name.isEmpty()) {
                QString value;
                bool chosen = false;
                // The value starts as the first option's, and each later option marked selected
                // replaces it. With options A, B (selected) and C (selected), the field gets C. A
                // select without options still submits an empty value.
                walk(n, [&](const GumboNode* o) {
                    if (o->v.element.tag == GUMBO_TAG_OPTION &&
                        (!chosen || hasAttribute(o, "selected"))) {
                        // An option without a value attribute submits its untrimmed text.
                        value = hasAttribute(o, "value") ? attribute(o, "value") : textOf(o);
                        if (chosen)
                            return false;
                        chosen = true;
                    }
                    return true;
                });
                form.fields.append({name, value});
            }
            // The select's subtree was walked above; false keeps the outer walk from entering it
            // again.
            return false;
        default:
            // Other elements are treated as containers and entered, so that controls nested inside
            // them are reached.
            return true;
        }
    });
    return form;
}

std::optional<WebSignIn::Result> WebSignIn::parseResultPage(const QString& html) {
    const Output doc = parse(html.toUtf8());
    QHash<QString, QStringList> found;
    // Every element is visited, and each occurrence of the three tags adds its trimmed text, so
    // repeats can be counted.
    walk(doc->root, [&](const GumboNode* n) {
        const QString name = tagName(n);
        if (name == u"userid"_s || name == u"token"_s || name == u"username"_s)
            found[name].append(textOf(n).trimmed());
        return true;
    });
    // A missing or repeated tag rejects the page; each must appear exactly once.
    for (const char* name : {"userid", "token", "username"})
        if (found.value(QLatin1StringView(name)).size() != 1)
            return std::nullopt;
    Result r;
    r.userId = found.value(u"userid"_s).first();
    r.token = found.value(u"token"_s).first();
    r.userName = found.value(u"username"_s).first();
    bool numeric = false;
    // userid must parse as a 64-bit integer and the token must be non-empty, while username may be
    // empty.
    r.userId.toLongLong(&numeric);
    if (!numeric || r.token.isEmpty())
        return std::nullopt;
    return r;
}

QString WebSignIn::alertMessage(const QString& html) {
    // Matches "alert(" followed by one double- or single-quoted literal that may contain backslash
    // escapes, then ")".
    static const QRegularExpression alert(
        uR"(alert\(\s*("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')\s*\))"_s);
    const auto m = alert.match(html);
    if (!m.hasMatch())
        return {};
    QString literal = m.captured(1);
    // A single-quoted literal is rewritten as a JSON string: \' becomes a plain quote and a bare
    // double quote gets escaped. For example, 'It\'s "x"' becomes "It's \"x\"".
    if (literal.startsWith(u'\''))
        literal =
            u'"' +
            literal.mid(1, literal.size() - 2).replace(u"\\'"_s, u"'"_s).replace(u'"', u"\\\""_s) +
            u'"';
    // The literal is parsed as a one-element JSON array so that its escapes are decoded. If that
    // fails, for instance on an escape JSON lacks, the text between the quotes is returned with
    // its escapes left as they are.
    const QJsonArray parsed = QJsonDocument::fromJson((u'[' + literal + u']').toUtf8()).array();
    return parsed.isEmpty() ? literal.mid(1, literal.size() - 2) : parsed.first().toString();
}

WebSignIn::Result WebSignIn::signIn(const QString& loginName, const QString& password) {
    Result result;
    // The service's cookies stay out of the shared store while signing in.
    CookieStore& cookies = CookieStore::shared();
    const CookieStore::AcceptPolicy before = cookies.acceptPolicy();
    cookies.setAcceptPolicy(CookieStore::AcceptPolicy::Never);
    // The guard's destructor puts back the earlier policy on every return below, including the
    // early error returns.
    struct Restore {
        CookieStore& c;
        CookieStore::AcceptPolicy p;
        ~Restore() { c.setAcceptPolicy(p); }
    } restore{cookies, before};

    ASIHTTPRequest page(servicehosts::apiUrl(kSignInPath));
    page.startSynchronous();
    // Status 0 means no HTTP response came back; the request's own error text is reported, or the
    // generic network message when it has none.
    if (page.responseStatusCode() == 0) {
        result.error = page.error().isEmpty() ? kNetworkError : page.error();
        return result;
    }
    const auto form = parseForm(page.responseString(), page.effectiveUrl(), loginName, password);
    if (!form) {
        result.error =
            u"the sign-in page has no sign-in form (HTTP %1)"_s.arg(page.responseStatusCode());
        return result;
    }
    std::unique_ptr<ASIHTTPRequest> submit;
    if (form->method == u"POST"_s) {
        auto post = std::make_unique<ASIFormDataRequest>(form->action);
        // The value is passed before the field name in this call.
        for (const auto& [name, value] : form->fields)
            post->addPostValue(value, name);
        submit = std::move(post);
    } else {
        // setQuery replaces any query the action URL had with the form's fields.
        QUrl url = form->action;
        QUrlQuery query;
        for (const auto& [name, value] : form->fields)
            query.addQueryItem(name, value);
        url.setQuery(query);
        submit = std::make_unique<ASIHTTPRequest>(url);
    }
    submit->startSynchronous();
    if (submit->responseStatusCode() == 0) {
        result.error = submit->error().isEmpty() ? kNetworkError : submit->error();
        return result;
    }
    const QString html = submit->responseString();
    const QString path = submit->effectiveUrl().path();
    // The page the submission ends on decides the outcome: the result page carries the account,
    // the identity-provider page is refused, and anything else counts as a failed sign-in.
    if (path == kResultPath) {
        if (auto r = parseResultPage(html))
            return *r;
        result.error = u"the sign-in result page did not name exactly one account"_s;
        return result;
    }
    if (path == QUrl(kIdentityProviderPath).path()) {
        result.error =
            u"this account signs in through its identity provider, which is not supported here"_s;
        return result;
    }
    // The first alert message in the returned page becomes the error; without one, the HTTP status
    // is reported.
    result.error = alertMessage(html);
    if (result.error.isEmpty())
        result.error = u"the service did not sign in (HTTP %1)"_s.arg(submit->responseStatusCode());
    return result;
}

} // namespace pendra
