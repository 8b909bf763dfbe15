// A drag source for the real-drop test, standing in for a file manager: a
// small window that starts a drag of one file when the left button goes down
// on it, and prints the action the target took ("copy", "move", "link" or
// "ignore") when the drag ends. It runs until it is ended (SIGTERM). It offers a copy or a move, as file managers
// do, and prefers the copy.
//
// Usage: travik_drag_source PATH   (PATH as bytes; put in the URL
// percent-encoded, as file managers send it)
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

const char* actionName(Qt::DropAction action) {
    switch (action) {
    case Qt::CopyAction: return "copy";
    case Qt::MoveAction: return "move";
    case Qt::LinkAction: return "link";
    default: return "ignore";
    }
}

class DragSource : public QWidget {
public:
    explicit DragSource(QByteArray path) : m_path(std::move(path)) {
        setWindowTitle(QStringLiteral("travik drag source"));
        setFixedSize(100, 100);
        move(10, 10);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || m_dragged)
            return;
        m_dragged = true;
        // Qt owns both: the target fetches the data after exec() has
        // returned, and Qt deletes the drag once the drop is over.
        auto* data = new QMimeData;
        data->setUrls({QUrl::fromEncoded("file://" + m_path.toPercentEncoding("/"))});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        std::printf("%s\n", actionName(action));
        std::fflush(stdout);
        // The drop's data is fetched from here after the drag has ended: the
        // source stays until it is told to go.
    }

private:
    QByteArray m_path;
    bool m_dragged = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
        return 2;
    }
    const QByteArray path(argv[1]);  // before QApplication: its bytes as given
    QApplication app(argc, argv);
    DragSource source(path);
    source.show();
    return app.exec();
}
