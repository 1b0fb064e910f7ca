// Plain-text conversion throughput on a corpus of varied note HTML, against parsing the same
// corpus with gumbo and collecting its text nodes.
#include "../benchutil.h"
#include "text/htmltext.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <cstdio>
#include <gumbo.h>
#include <vector>

using namespace pendra;
using namespace pendra::bench;
using namespace Qt::StringLiterals;

namespace {

// The generator's fixed seed 7 makes every run build the same corpus. Each note joins 4 to 15
// random pieces. Notes are added until their UTF-8 size reaches `bytes`, so the last note can
// overshoot the target.
QStringList makeCorpus(qsizetype bytes) {
    const QString pieces[] = {
        u"<p>Meeting notes for the <b>quarterly</b> review &amp; planning.</p>"_s,
        u"<div><span style=\"color:#333\">会议记录：讨论了新的项目计划和时间表。</span></div>"_s,
        u"<ul><li>first item</li><li>second &lt;item&gt;</li><li>third&nbsp;item</li></ul>"_s,
        u"<!-- pasted from the web --><p>Price: &#8364;12 &#x2013; &euro;15</p>"_s,
        u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"_s,
        u"<p>Link to <a href=\"https://example.org/x?a=1&amp;b=2\">a page</a> and more</p>"_s,
        u"<h2>Heading</h2>\n<p>  spaced\t\ttext\n  across lines  </p><br/>"_s,
        u"<p>日本語のテキストと English words mixed together in one paragraph.</p>"_s,
        u"<blockquote><em>quoted</em> <strong>text</strong> &quot;here&quot;</blockquote>"_s,
    };
    QRandomGenerator rng(7);
    QStringList notes;
    qsizetype total = 0;
    while (total < bytes) {
        QString note;
        const int parts = 4 + int(rng.bounded(12));
        for (int i = 0; i < parts; ++i)
            note += pieces[rng.bounded(int(std::size(pieces)))];
        total += note.toUtf8().size();
        notes.append(note);
    }
    return notes;
}

// Walks the tree depth-first and appends text and whitespace nodes in document order. Comments and
// other node kinds add nothing. Element and document nodes keep their children in different union
// members, so the walk picks the right one.
void collectText(const GumboNode* node, std::string& out) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
        out += node->v.text.text;
        return;
    }
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
        return;
    const GumboVector& children =
        node->type == GUMBO_NODE_ELEMENT ? node->v.element.children : node->v.document.children;
    for (unsigned i = 0; i < children.length; ++i)
        collectText(static_cast<const GumboNode*>(children.data[i]), out);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int kib = intArg(argc, argv, "--kilobytes", 1024);
    const int rounds = intArg(argc, argv, "--rounds", 9);
    // The byte count is computed in qsizetype, so large --kilobytes values do not overflow int.
    const QStringList corpus = makeCorpus(qsizetype(kib) * 1024);
    // Each note is converted to UTF-8 here, outside the timed loops, so gumbo's timing covers only
    // parsing and the text walk.
    std::vector<QByteArray> utf8;
    qsizetype bytes = 0;
    for (const QString& note : corpus) {
        utf8.push_back(note.toUtf8());
        bytes += utf8.back().size();
    }
    std::printf("corpus: %lld notes, %.2f MiB of HTML; median of %d runs\n",
                static_cast<long long>(corpus.size()), double(bytes) / 1048576.0, rounds);

    // Every result size is added to sink, so the converted text counts as used.
    qsizetype sink = 0;
    const double ours = medianMicros(rounds, [&] {
        for (const QString& note : corpus)
            sink += HtmlText::stringByConvertingHTMLToPlainText(note).size();
    });
    const double gumbo = medianMicros(rounds, [&] {
        std::string text;
        for (const QByteArray& note : utf8) {
            // gumbo takes raw UTF-8 bytes with an explicit length.
            GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, note.constData(),
                                                        size_t(note.size()));
            text.clear();
            // Reusing one string across notes keeps its capacity, so the walk seldom reallocates.
            collectText(out->document, text);
            sink += qsizetype(text.size());
            // Each parse tree is freed inside the timed loop, so freeing counts toward gumbo's
            // time.
            gumbo_destroy_output(&kGumboDefaultOptions, out);
        }
    });
    const double mib = double(bytes) / 1048576.0;
    // Throughput: higher is better, so the ratio here is ours over the reference's.
    const double oursRate = mib / (ours / 1e6);
    const double gumboRate = mib / (gumbo / 1e6);
    printRow(u"plain-text conversion throughput"_s, oursRate, gumboRate, u"MiB/s"_s);
    // Both rates cover the same bytes, so this equals the reference's time divided by ours.
    std::printf("speed-up over gumbo %.1fx (target >= 5x)\n", oursRate / gumboRate);
    // The exit code depends on sink, which keeps the compiler from discarding the measured work.
    return sink == 42 ? 2 : 0;
}
