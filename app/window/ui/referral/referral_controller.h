#pragma once

#include "ui/load_page_controller.h"

#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velto {

// The referral page: how the programme pays, its figures, and the user's link to share or copy.
class ReferralController : public LoadPageController {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString how READ how NOTIFY infoChanged)
    Q_PROPERTY(QString invited READ invited NOTIFY infoChanged)
    Q_PROPERTY(QString active READ active NOTIFY infoChanged)
    Q_PROPERTY(QString earned READ earned NOTIFY infoChanged)
    Q_PROPERTY(QString link READ link NOTIFY infoChanged)

public:
    using LoadPageController::LoadPageController;

    QString how() const;
    QString invited() const { return QString::number(info_.totalReferrals); }
    QString active() const { return QString::number(info_.activeReferrals); }
    QString earned() const { return earnings(info_, S::of(state() ? state()->language() : QString())); }
    QString link() const { return info_.link; }

    // Bonus days when only days were earned ("3 дн."), else whole roubles ("151 ₽").
    static QString earnings(const ReferralInfo &info, const S &strings = S::of({}));
    // Telegram's share page for the link, on the short-link host, with a line in the sharer's language.
    static QUrl shareUrl(const QString &shortHost, const QString &link, const S &strings = S::of({}));

    Q_INVOKABLE void share();
    Q_INVOKABLE void copy();

signals:
    void infoChanged();

protected:
    Task<> fetch() override;

private:
    ReferralInfo info_;
};

} // namespace velto
