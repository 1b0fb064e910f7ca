/*
 * Collects form fields and file parts and turns them into a request body when the request starts.
 * Fields and files keep the order they were added in, and duplicate keys are kept.
 * buildRequestBody, called by startSynchronous before the transfer, sets Content-Type and the body
 * together, so the two always describe the same format and encoding.
 */
#include "asiformdatarequest.h"

#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace pendra {

ASIFormDataRequest::ASIFormDataRequest(const QUrl& url)
    : ASIHTTPRequest(url) {
    // POST from the start; a caller may still change the method afterwards.
    setRequestMethod(u"POST"_s);
}

void ASIFormDataRequest::addPostValue(const QString& value, const QString& key) {
    m_fields.append({key, value});
}

void ASIFormDataRequest::addData(const QByteArray& data, const QString& fileName,
                                 const QString& contentType, const QString& key) {
    m_files.append(
        {key, fileName, contentType.isEmpty() ? u"application/octet-stream"_s : contentType, data});
}

QByteArray ASIFormDataRequest::encodeText(const QString& text) const {
    // An encoding name Qt does not know falls back to UTF-8, while the Content-Type still names
    // the given charset.
    QStringEncoder encoder(m_encoding.toLatin1().constData());
    if (!encoder.isValid())
        return text.toUtf8();
    return encoder.encode(text);
}

QString ASIFormDataRequest::formContentType() const {
    if (isMultipart())
        return u"multipart/form-data; charset=%1; boundary=%2"_s.arg(m_encoding,
                                                                     QLatin1StringView(kBoundary));
    return u"application/x-www-form-urlencoded; charset=%1"_s.arg(m_encoding);
}

QByteArray ASIFormDataRequest::formBody() const {
    QByteArray body;
    // URL-encoded: fields ("name", "a b") and ("q", "x&y") give "name=a%20b&q=x%26y"; file parts
    // never reach this branch, since they force multipart.
    if (!isMultipart()) {
        for (const auto& [key, value] : m_fields) {
            if (!body.isEmpty())
                body += '&';
            body +=
                encodeText(key).toPercentEncoding() + '=' + encodeText(value).toPercentEncoding();
        }
        return body;
    }
    // Layout: "--B" before the first part, "\r\n--B\r\n" between parts, "\r\n--B--\r\n" at the
    // end; with no parts at all the body is "--B\r\n\r\n--B--\r\n".
    const QByteArray boundary(kBoundary);
    const QByteArray separator = "\r\n--" + boundary + "\r\n";
    body += "--" + boundary + "\r\n";
    qsizetype parts = 0;
    for (const auto& [key, value] : m_fields) {
        if (parts++ > 0)
            body += separator;
        body += "Content-Disposition: form-data; name=\"" + encodeText(key) + "\"\r\n\r\n";
        body += encodeText(value);
    }
    for (const FilePart& f : m_files) {
        if (parts++ > 0)
            body += separator;
        body += "Content-Disposition: form-data; name=\"" + encodeText(f.key) + "\"; filename=\"" +
                encodeText(f.fileName) + "\"\r\n";
        body += "Content-Type: " + f.contentType.toLatin1() + "\r\n\r\n";
        body += f.data;
    }
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

void ASIFormDataRequest::buildRequestBody() {
    // Replaces any Content-Type the caller set, so the header matches the body built here.
    setRequestHeader(u"Content-Type"_s, formContentType());
    setPostBody(formBody());
}

} // namespace pendra
