#include "spinboxwrapper.h"

SpinBoxWrapper::SpinBoxWrapper(QDoubleSpinBox* reference, QDoubleSpinBox* decorated, WrapperType type)
    : QObject(nullptr)
    , m_reference(reference)
    , m_decorated(decorated)
    , m_type(type)
{
}

SpinBoxWrapper::~SpinBoxWrapper() = default;

void SpinBoxWrapper::changeWrapperType(WrapperType type, QDoubleSpinBox* reference)
{
    if (type == m_type)
        return;
    m_type = type;
    m_reference = reference;
}
