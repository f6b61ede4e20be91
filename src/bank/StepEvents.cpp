/*
 * Re-labels a BankIoError with the current step when it names a different engine step.
 */
#include "StepEvents.h"

#include "EngineInternal.h"

namespace cofferlane {

BankIoError StepEvents::Stamp(const BankIoError& e) const {
    if (m_current.empty() || e.Operation() == m_current || !engine::IsEngineStep(e.Operation()))
        return e;
    return BankIoError(e.Kind(), m_current, e.Path(), e.Cause());
}

}  // namespace cofferlane
