#include "customparameteredit.h"

CustomParameterEdit::CustomParameterEdit(Kestrovaine* device, QWidget* parent)
    : QDialog(parent)
    , m_device(device)
{
    setWindowModality(Qt::ApplicationModal);
    resize(840, 480);
}

CustomParameterEdit::~CustomParameterEdit() = default;
