// The scalable icon written by hand shows the same picture as the one drawn
// in code (the window's and the installed PNGs'): rendered by librsvg's
// rsvg-convert at the sizes the desktop shows large, each pixel close to the
// drawn one.
#include "app_icon.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

class IconTest : public QObject {
    Q_OBJECT

private slots:
    void svgMatchesDrawing_data() {
        QTest::addColumn<int>("size");
        for (int size : {32, 64, 128})
            QTest::addRow("%d px", size) << size;
    }

    void svgMatchesDrawing() {
        QFETCH(int, size);
        const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
        if (rsvg.isEmpty())
            QSKIP("rsvg-convert is missing: nothing to render the SVG with");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString png = dir.filePath(QStringLiteral("svg.png"));
        const QString side = QString::number(size);
        QCOMPARE(QProcess::execute(rsvg, {QStringLiteral("-w"), side, QStringLiteral("-h"), side,
                                          QStringLiteral("-o"), png, QStringLiteral(TRAVIK_SVG_ICON)}),
                 0);
        const QImage svg = QImage(png).convertToFormat(QImage::Format_ARGB32);
        const QImage drawn = drawAppIcon(size).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(svg.size(), QSize(size, size));

        // Two antialiasing renderers differ along the edges by a few levels;
        // a shape moved, missing or recoloured differs by far more.
        qint64 total = 0;
        int far = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const QRgb a = svg.pixel(x, y);
                const QRgb b = drawn.pixel(x, y);
                const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b));
                total += d;
                if (d > 96)
                    ++far;
            }
        }
        const double mean = double(total) / (size * size);
        qInfo("mean difference %.2f per pixel, %d pixels far off", mean, far);
        QVERIFY2(mean < 4.0, qPrintable(QString::number(mean)));
        QVERIFY2(far <= size * size / 200, qPrintable(QString::number(far)));
    }
};

QTEST_MAIN(IconTest)
#include "icon_test.moc"
