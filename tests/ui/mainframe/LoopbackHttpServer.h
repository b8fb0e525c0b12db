#pragma once

// A small HTTP server on 127.0.0.1 for the news tests: it answers each
// request from a script (status and body per path, or silence), keeps the
// requests it saw, and closes each connection after its answer. Runs on the
// thread that made it (the tests' GUI thread): its work happens while the
// test waits for a condition with WaitUntil.

#include "tests/ui/mainframe/EventLoopWait.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace TarvexTest {

class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool silent = false;  // read the request, never answer
    };
    struct Request {
        QByteArray method;
        QByteArray target;  // path and query, as sent
        QByteArray userAgent;
    };

    LoopbackHttpServer() {
        mServer.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        QObject::connect(&mServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = mServer.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (!buffer->contains("\r\n\r\n")) return;
                    Serve(*socket, *buffer);
                    buffer->clear();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool IsListening() const { return mServer.isListening(); }
    // "http://127.0.0.1:<port>"
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(mServer.serverPort()); }
    // Answers for a path (without query); anything else gets 404.
    void Set(const QByteArray& path, Answer answer) { mAnswers[path] = std::move(answer); }

    std::vector<Request> requests;

private:
    void Serve(QTcpSocket& socket, const QByteArray& head) {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        Request request{first.value(0), first.value(1), {}};
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("user-agent:")) request.userAgent = line.mid(11).trimmed();
        }
        requests.push_back(request);
        const QByteArray path = request.target.left(request.target.indexOf('?') < 0 ? request.target.size()
                                                                                    : request.target.indexOf('?'));
        Answer answer;
        if (mAnswers.contains(path)) {
            answer = mAnswers.value(path);
        } else {
            answer.status = 404;
            answer.body = "not here";
        }
        if (answer.silent) return;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: text/html\r\n" +
                           "Content-Length: " + QByteArray::number(answer.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + answer.body;
        socket.write(reply);
        socket.disconnectFromHost();
    }

    QTcpServer mServer;
    QMap<QByteArray, Answer> mAnswers;
};

}  // namespace TarvexTest
