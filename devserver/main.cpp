/*
 * Turns the command line into DevServer::Options, starts the server and prints what a person or
 * script needs to reach it. Option values are checked before the server object is built, so a bad
 * one ends the program with status 2 and no server. A server that cannot get ready or listen ends
 * it with status 1. After the start-up lines the event loop takes over, and its result becomes the
 * exit status.
 */
#include "devserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tallyway-devserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in Tallyway REST server on 127.0.0.1."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (0 picks a free one)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption database(
        QStringLiteral("database"), QStringLiteral("SQLite file (default: in memory)."), QStringLiteral("FILE"));
    const QCommandLineOption open(
        QStringLiteral("open"), QStringLiteral("Answer without sign-in as the development user."));
    const QCommandLineOption demo(
        QStringLiteral("demo"), QStringLiteral("Seed a demo account, workspace, catalog and entries."));
    const QCommandLineOption fixture(
        QStringLiteral("fixture"), QStringLiteral("Seed a benchmark workspace with N entries."), QStringLiteral("N"));
    const QCommandLineOption hooks(
        QStringLiteral("test-hooks"), QStringLiteral("Serve the /_test/ hooks (request log, faults)."));
    const QCommandLineOption iterations(QStringLiteral("password-iterations"),
        QStringLiteral("PBKDF2 rounds for new passwords (default 200000)."), QStringLiteral("N"));
    const QCommandLineOption signin(QStringLiteral("signin"),
        QStringLiteral("How people sign in: \"password\" (password sign-in, registration and "
                       "recovery) or \"browser\" (browser sign-in through the approval page only)."),
        QStringLiteral("MODE"));
    const QCommandLineOption passwordFile(QStringLiteral("demo-password-file"),
        QStringLiteral("Keep the demo account's password in FILE: read it when FILE exists, else make one "
                       "and write it there (owner-only)."),
        QStringLiteral("FILE"));
    parser.addOptions({ port, database, open, demo, fixture, hooks, iterations, signin, passwordFile });
    // process() ends the program itself for --help, --version and options it does not know, so the
    // code below sees only a command line that parsed.
    parser.process(app);

    DevServer::Options options;
    options.open = parser.isSet(open);
    options.demo = parser.isSet(demo);
    options.testHooks = parser.isSet(hooks);
    options.databasePath = parser.value(database);
    options.signin = parser.value(signin);
    options.demoPasswordFile = parser.value(passwordFile);
    // An omitted --signin reads as an empty string and passes; other text must match one of the
    // two words exactly, in lower case.
    if (!options.signin.isEmpty() && options.signin != u"password" && options.signin != u"browser") {
        std::fprintf(stderr, "--signin needs \"password\" or \"browser\"\n");
        return 2;
    }
    bool ok = true;
    const uint portNumber = parser.value(port).toUInt(&ok);
    // The upper bound keeps the quint16 cast at listen() exact: 65536 would wrap to 0 and quietly
    // pick a free port. Text such as "abc" or "-1" fails in toUInt() and leaves ok false.
    if (!ok || portNumber > 65535) {
        std::fprintf(stderr, "--port needs a number from 0 to 65535\n");
        return 2;
    }
    // Read only when given, so that the default in Options stands otherwise. Zero entries is
    // accepted, -5 is not.
    if (parser.isSet(fixture)) {
        options.fixtureEntries = parser.value(fixture).toInt(&ok);
        if (!ok || options.fixtureEntries < 0) {
            std::fprintf(stderr, "--fixture needs a number of entries\n");
            return 2;
        }
    }
    if (parser.isSet(iterations)) {
        options.passwordIterations = parser.value(iterations).toInt(&ok);
        if (!ok || options.passwordIterations < 1) {
            std::fprintf(stderr, "--password-iterations needs a positive number\n");
            return 2;
        }
    }

    DevServer server(options);
    // isReady() is asked first, so listen() is not tried on a server whose set-up failed;
    // errorString() serves both cases.
    if (!server.isReady() || !server.listen(quint16(portNumber))) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    // The address comes first, alone on its line, so scripts and tests can read it.
    std::printf("%s\n", qPrintable(server.url().toString()));
    // The demo password is made for this run (or kept in its file) and shown only here, once.
    if (!server.demoPassword().isEmpty())
        std::printf(
            "Demo account: %s  password: %s\n", qPrintable(DevServer::demoEmail()), qPrintable(server.demoPassword()));
    if (options.open)
        std::printf("Open mode: requests without a session act as %s\n", qPrintable(DevServer::demoEmail()));
    const AuthSettings settings = server.authSettings();
    if (settings.centralMode)
        std::printf(
            "Sign-in: browser only. In Tallyway open Settings and press \"Continue with Norvel\"; approve on the "
            "page that opens with the account's email and password, then press \"Check sign-in\".\n");
    else
        std::printf(
            "Sign-in: email and password on Tallyway's Settings screen (\"Personal sign-in\"); registration %s.\n",
            settings.registrationOpen ? "open" : "closed");
    if (options.testHooks)
        std::printf("Test hooks are served under /_test/\n");
    // Output to a pipe or file is usually held in a buffer, and exec() does not return while the
    // server runs. Without the flush a script waiting for the address might never get it.
    std::fflush(stdout);
    return app.exec();
}
