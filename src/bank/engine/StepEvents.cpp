/*
 * Replaces an input/output error's step with the running engine step, except for caller errors or
 * when no step was announced.
 */
#include "bank/engine/StepEvents.h"

#include "bank/engine/EngineInternal.h"

namespace cofferlane {

BankIoError StepEvents::Tag(const BankIoError& e) const {
    if (m_current.empty() || e.Operation() == m_current || !engine::IsEngineStep(e.Operation()))
        return e;
    return BankIoError(e.Kind(), m_current, e.Path(), e.Cause());
}

}  // namespace cofferlane
