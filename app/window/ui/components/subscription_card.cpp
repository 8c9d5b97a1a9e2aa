/*
 * Derives the subscription card's texts and button from the application state's subscription and
 * trial offer, each getter reading the state afresh. active() is the gate the other checks build
 * on. Frozen and ending soon both need an active subscription, and ending soon also excludes
 * frozen. activateTrial() hands the trial activation to the state as a detached task.
 */
#include "ui/components/subscription_card.h"

#include "format/format.h"

namespace velto {

bool SubscriptionCardModel::active() const {
    return state() && state()->subscription() && state()->subscription()->isActive;
}

bool SubscriptionCardModel::frozen() const { return active() && state()->subscription()->isFrozen(); }

// Three days or fewer counts as soon: daysLeft 3 gives true, 4 false; a frozen subscription never
// warns.
bool SubscriptionCardModel::endsSoon() const { return active() && !frozen() && state()->subscription()->daysLeft <= 3; }

bool SubscriptionCardModel::trialOffered() const {
    // A trial that needs payment is not offered on this card.
    const std::optional<TrialInfo> &trial = state() ? state()->trial() : std::nullopt;
    return trial && trial->isAvailable && !trial->requiresPayment;
}

QString SubscriptionCardModel::title() const {
    if (!active()) return t(u"no_sub");
    const Subscription &sub = *state()->subscription();
    if (sub.isTrial) return t(u"trial");
    // Without a tariff name the card falls back to the fixed product name.
    return sub.tariffName.value_or(QStringLiteral("Velto VPN"));
}

QString SubscriptionCardModel::line() const {
    if (frozen()) {
        return t(u"frozen_until")
            .replace(QStringLiteral("{date}"), format::dayMonthTime(*state()->subscription()->frozenUntil));
    }
    if (active()) {
        const Subscription &sub = *state()->subscription();
        // The service's display text wins over the bare day count whenever it is not empty.
        return t(u"days_left") + QStringLiteral(": ") +
               (sub.timeLeftDisplay.isEmpty() ? QString::number(sub.daysLeft) : sub.timeLeftDisplay);
    }
    return trialOffered() ? t(u"trial_hint") : QString();
}

Tone SubscriptionCardModel::borderTone() const { return endsSoon() ? Tone::Warning : Tone::Normal; }

SubscriptionCardModel::Action SubscriptionCardModel::action() const {
    // Order matters: the trial shows only without an active subscription, and the filled renew
    // button outranks the tonal one when the end is near.
    if (!active() && trialOffered()) return Action::Trial;
    if (endsSoon()) return Action::RenewFilled;
    if (active()) return Action::RenewTonal;
    return Action::GetSub;
}

QString SubscriptionCardModel::actionText() const {
    switch (action()) {
    case Action::Trial:
        // trial() is dereferenced unchecked; this holds because Trial is chosen only after
        // trialOffered() found a trial.
        return t(u"trial_get").replace(QStringLiteral("{days}"), QString::number(state()->trial()->durationDays));
    case Action::RenewFilled:
    case Action::RenewTonal: return t(u"renew");
    case Action::GetSub: break;
    }
    return t(u"get_sub");
}

void SubscriptionCardModel::activateTrial() {
    if (!state()) return;
    auto activate = [](AppState *s) -> Task<> { co_await s->activateTrial(); };
    startDetached(activate(state()), "trial");
}

} // namespace velto
