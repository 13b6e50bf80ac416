/*
 * Helpers that drive the window and read back its results: dig fills edt1 and cbb2 and calls
 * btn5Click, and the two lists take ids from lv1Items rows or from the fake site's recorded watch
 * requests.
 */
#include "support/window_fixture.h"

#include "gui/result_model.h"

#include <QComboBox>
#include <QPushButton>

void WindowTest::dig(const QString& id, int depth) {
    form->edt1->setEditText(watchAddress(id));
    form->cbb2->setCurrentText(QString::number(depth));
    form->btn5Click(form->btn5);
}

QStringList WindowTest::listedIds() const {
    QStringList ids;
    for (int i = 0; i < form->lv1Items->count(); ++i)
        ids << form->lv1Items->row(i).video.id;
    return ids;
}

QStringList WindowTest::watchRequests() const {
    QStringList ids;
    for (const QString& path : site.requests(QStringLiteral("/watch?v=")))
        ids << path.mid(9);
    return ids;
}
