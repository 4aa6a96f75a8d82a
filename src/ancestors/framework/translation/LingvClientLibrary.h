#pragma once
// The client object of the translation service that the ancestor forms use to fetch the dictionary
// document of a program in a language. Every call builds a fresh proxy, sends one request and waits for
// the answer. Calls never raise: they return 0 on success and 1 with the error's text in pStError.
#include <QObject>
#include <QString>
#include <QVariant>

class TLingvClientObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_DISABLE_COPY(TLingvClientObject)

public:
    explicit TLingvClientObject(QObject *parent = nullptr);
    ~TLingvClientObject() override;

    /// Address of the service; blank means the local default endpoint.
    QString URL() const { return FURL; }
    void setURL(const QString &url) { FURL = url; }

    /// Asks for the dictionary document. pDataIN: a variant array (QVariantList) whose item 0 is the
    /// language code and item 1 the program name, both sent as text. On success pDataOUT is a one-item
    /// array holding the document. An ExitCode other than 0 returns 1 with "ExitCode n: " and the
    /// answer's text in pStError; an answer without a result or an ExitCode, or with one that is nil,
    /// empty or not a 32-bit number, returns 1 with a message and no document.
    int Especificacion(const QVariant &pDataIN, QVariant &pDataOUT, QString &pStError);
    /// Sends pDataIN (a variant array) to the service's Translate; returns its result code, output
    /// array and error text. A result code that is missing, nil, empty or unreadable returns 1.
    int Traducir(const QVariant &pDataIN, QVariant &pDataOUT, QString &pStError);
    /// Sends pDataIN (a variant array) to the service's Diccionario; returns its result code, output
    /// array and error text.
    int Diccionario(const QVariant &pDataIN, QVariant &pDataOUT, QString &pStError);

private:
    QString FURL;
};
