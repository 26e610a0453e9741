// The test product's constants, changeable by a test (on the main thread, while no instance of
// the product exists): a test switches on what it exercises and puts the constants back after.
#pragma once

#include <utility>

#include "HalvornProduct.h"

namespace enginetest {

HalvornProductInfo& TestProductForChange();

// Changes the test product's constants for one scope and restores them at its end.
class ScopedTestProduct
{
public:
    template <class Change>
    explicit ScopedTestProduct(Change&& change) : m_xSaved(TestProductForChange())
    {
        std::forward<Change>(change)(TestProductForChange());
    }
    ~ScopedTestProduct() { TestProductForChange() = m_xSaved; }
    ScopedTestProduct(const ScopedTestProduct&) = delete;
    ScopedTestProduct& operator=(const ScopedTestProduct&) = delete;

private:
    HalvornProductInfo m_xSaved;
};

}  // namespace enginetest
