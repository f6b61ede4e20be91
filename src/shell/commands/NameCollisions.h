#pragma once
// One job's answers to "the name is already there": each name is asked about until an answer
// comes with Apply to all ticked, which then settles every later name of the job.

#include "Questions.h"

namespace cofferlane {

class NameCollisions {
  public:
    using Choice = Questions::Collision::Choice;

    explicit NameCollisions(Questions& ask) : m_ask(ask) {}

    [[nodiscard]] Choice Decide(const QString& name, const QString& where) {
        if (m_settled) return m_forAll;
        const Questions::Collision answer = m_ask.NameCollision(name, where);
        m_settled = answer.applyToAll;
        m_forAll = answer.choice;
        return answer.choice;
    }

  private:
    Questions& m_ask;
    bool m_settled = false;  // Apply to all was ticked: m_forAll answers from now on
    Choice m_forAll = Choice::Skip;
};

}  // namespace cofferlane
