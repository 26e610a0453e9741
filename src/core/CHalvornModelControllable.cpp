// Operations that only the controllable face offers.
#include "CHalvornModel.h"

void CHalvornModel::SetModuleNameTexts(const CHalvornModuleNameRecord& record)
{
    m_sModuleNameA = record.second;
    m_sModuleNameB = record.third;
    Notify(ModelFlags::kModuleNames);
}
