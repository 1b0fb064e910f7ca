#pragma once

#include "asihttprequest.h"

namespace pendra {

enum ASIPostFormat { ASIMultipartFormDataPostFormat = 0, ASIURLEncodedPostFormat = 1 };

// A request whose body is an HTML form: text fields and file parts. URL-encoded unless switched
// to multipart; file parts always make it multipart. The multipart body uses the fixed boundary
// "0xKhTmLbOuNdArY" and puts every text field before every file part.
class ASIFormDataRequest : public ASIHTTPRequest {
public:
    static constexpr const char* kBoundary = "0xKhTmLbOuNdArY";

    explicit ASIFormDataRequest(const QUrl& url);

    void addPostValue(const QString& value, const QString& key);
    // Content type "application/octet-stream" when none is given.
    void addData(const QByteArray& data, const QString& fileName, const QString& contentType,
                 const QString& key);
    void setPostFormat(ASIPostFormat format) { m_format = format; }
    // IANA name of the text encoding for the values; "utf-8" by default.
    void setStringEncoding(const QString& ianaName) { m_encoding = ianaName; }

    // The body and its Content-Type as they will be sent.
    QByteArray formBody() const;
    QString formContentType() const;

protected:
    void buildRequestBody() override;

private:
    struct FilePart {
        QString key, fileName, contentType;
        QByteArray data;
    };
    QByteArray encodeText(const QString& text) const;
    bool isMultipart() const {
        return m_format == ASIMultipartFormDataPostFormat || !m_files.isEmpty();
    }

    QList<std::pair<QString, QString>> m_fields;
    QList<FilePart> m_files;
    ASIPostFormat m_format = ASIURLEncodedPostFormat;
    QString m_encoding = QStringLiteral("utf-8");
};

} // namespace pendra
