#include "frm04about.h"

frm04About::frm04About(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Informazioni su Korvex Config"));
}

frm04About::~frm04About() = default;
