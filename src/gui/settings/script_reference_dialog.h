#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QTextBrowser;

namespace morva {

// The scripting reference inside MORVA: the bundled text in a browser, with a search field that
// marks every match and moves to the next one on Enter.
class ScriptReferenceDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ScriptReferenceDialog(QWidget* parent = nullptr);

    QLineEdit* search() const { return m_search; }
    QTextBrowser* browser() const { return m_browser; }
    QLabel* status() const { return m_status; }

    // Marks every match of the search text and moves to the next one after the cursor.
    void findNext();

private:
    void markAll();

    QLineEdit* m_search = nullptr;
    QTextBrowser* m_browser = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace morva
