#include "travik_app.h"

#include "cable_choice.h"
#include "capture_cable.h"
#include "terminal_text.h"
#include "travik_dlg.h"
#include "window_mpris.h"

#include <QCommandLineParser>
#include <QFile>

#include <cstdio>

namespace {

struct Options {
    QString cable = QStringLiteral("auto");
    QString chain;
    bool chainGiven = false;  // --chain wins over the menu's "Check the board before Play"
    QString capture;
    QString screenshot;
    QString file;
    bool fast = false;
    bool jukebox = false;
    bool cableGiven = false;  // --cable on the command line wins over the menu's choice
};

// Parses the command line; exits for --help and --version.
Options parseTravikOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Drop an SPC file or ROM image on the window, then press Play."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption cable(QStringLiteral("cable"),
                                   QStringLiteral("auto (default: the first USB-Blaster, else the first JTAG cable), "
                                                  "usb[:serial=SERIAL|:bus=B,address=A], ftdi[:OPTIONS], or "
                                                  "sim[:OPTIONS]."),
                                   QStringLiteral("CABLE"), QStringLiteral("auto"));
    const QCommandLineOption chain(QStringLiteral("chain"),
                                   QStringLiteral("auto (read the JTAG chain and stream past the other devices), "
                                                  "single, target=N or irlen=IDCODE:BITS, comma-separated."),
                                   QStringLiteral("CHAIN"));
    const QCommandLineOption capture(QStringLiteral("capture"),
                                     QStringLiteral("Also write every cable byte to FILE."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption fast(QStringLiteral("fast"),
                                  QStringLiteral("Fast upload: the payload in runs of up to 63 bytes per "
                                                 "shift command (this run only; the menu item remembers)."));
    const QCommandLineOption jukebox(QStringLiteral("jukebox"),
                                     QStringLiteral("Play the whole set: after each track its folder's next SPC "
                                                    "file (this run only; the menu item remembers)."));
    QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                  QStringLiteral("Save a picture of the window and end."),
                                  QStringLiteral("PNG"));
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({cable, chain, capture, fast, jukebox, screenshot});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A file to stage as if it had been dropped."),
                                 QStringLiteral("[FILE]"));
    parser.process(arguments);

    Options options;
    options.cable = parser.value(cable);
    options.cableGiven = parser.isSet(cable);
    options.capture = parser.value(capture);
    options.chain = parser.value(chain);
    options.chainGiven = parser.isSet(chain);
    options.screenshot = parser.value(screenshot);
    options.fast = parser.isSet(fast);
    options.jukebox = parser.isSet(jukebox);
    if (!parser.positionalArguments().isEmpty())
        options.file = parser.positionalArguments().first();
    return options;
}

// The FILE argument's bytes exactly as given. The parser works on text, and
// the UTF-8 decoding of the usual arguments() replaces the bytes of a name
// that is not UTF-8; Latin-1 maps each byte to one character and back.
std::string commandLineFile(const std::vector<std::string>& arguments) {
    QStringList latin1;
    for (const std::string& argument : arguments)
        latin1 << QString::fromLatin1(argument);
    return parseTravikOptions(latin1).file.toLatin1().toStdString();
}

// The texts quote the option values and file names given, which may hold
// control characters: shown escaped, they cannot drive the terminal.
void printDiagnostic(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                 escapeControls(text).c_str());
}

}  // namespace

void printTextOptionsAndExit(int& argc, char** argv) {
    const QStringList textOnly = {QStringLiteral("--version"), QStringLiteral("-v"),
                                  QStringLiteral("--help"), QStringLiteral("-h"),
                                  QStringLiteral("--help-all")};
    for (int i = 1; i < argc; ++i) {
        if (textOnly.contains(QString::fromLocal8Bit(argv[i]))) {
            QCoreApplication core(argc, argv);
            core.setApplicationVersion(QStringLiteral(TRAVIK_VERSION));
            parseTravikOptions(core.arguments());  // prints and exits
        }
    }
}

CTravikApp::CTravikApp(int& argc, char** argv)
    : QApplication(argc, argv), m_arguments(argv, argv + argc) {
    // The application name stays the executable's name: it captions the
    // worker's message boxes.
    setApplicationVersion(QStringLiteral(TRAVIK_VERSION));
}

int CTravikApp::InitInstance() {
    return runTravikWindow(m_arguments);
}

int runTravikWindow(const std::vector<std::string>& arguments) {
    QStringList text;
    for (const std::string& argument : arguments)
        text << QString::fromLocal8Bit(argument);
    const Options options = parseTravikOptions(text);
    const std::string file = commandLineFile(arguments);
    std::string error;
    CTravikDlg dlg;
    if (options.chainGiven) {
        const std::optional<ChainOption> chain = parseChainOption(options.chain.toStdString(), error);
        if (!chain) {
            printDiagnostic(error);
            return 2;
        }
        dlg.chainMenu().setCommandLine(chain);
    }
    dlg.cableMenu().setChain(dlg.chainMenu().chain());
    const auto choice = dlg.cableMenu().start(options.cableGiven ? std::optional(options.cable) : std::nullopt,
                                              options.capture.toStdString(), error);
    if (!choice) {
        printDiagnostic(error);
        return 2;
    }
    // As in the CLI: the start-up probe would empty the file to be staged.
    if (choice->capture && !file.empty() && captureWouldOverwrite(choice->capture->capturePath(), file)) {
        printDiagnostic(captureIsInputText(choice->capture->capturePath(), file));
        return 2;
    }
    if (options.fast)
        dlg.setFastUpload(true);
    if (options.jukebox)
        dlg.jukeboxMenu().setCommandLine(true);
    dlg.setCapture(choice->capture);
    // The desktop's media controls, for as long as the window is open;
    // without a session bus the window runs on as before.
    const WindowMpris mpris(dlg);
    int status = 0;
    // Once the window is up: "Open with" stages the file as if it had been
    // dropped; --screenshot then saves a picture and ends.
    QObject::connect(&dlg, &CTravikDlg::shown, &dlg, [&dlg, &status, &options, &file] {
        if (!file.empty())
            dlg.DropPath(file);
        if (options.screenshot.isEmpty())
            return;
        if (!dlg.grab().save(options.screenshot, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", escapeControls(options.screenshot.toStdString()).c_str());
            status = 1;
        }
        dlg.reject();
    }, Qt::QueuedConnection);
    dlg.exec();
    return status;
}
