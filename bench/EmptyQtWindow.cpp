// The baseline of the start-up benchmark: a Qt Widgets program that only shows an empty window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("EmptyQtWindow"));
  window.resize(244, 100);
  window.show();
  return QApplication::exec();
}
