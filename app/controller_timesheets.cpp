/*
 * Period and review commands end in notAvailable() without using their arguments, and the queries
 * return fixed empty or false answers, so nothing here depends on stored state.
 */
#include "controller.h"

// Not built yet: each member refuses visibly rather than pretending to succeed.
void Controller::createPeriod(const QString &, const QString &) { notAvailable(); }
void Controller::previewPeriod() { notAvailable(); }
void Controller::submitPeriod(bool, bool) { notAvailable(); }
// False for all four combinations of the two flags, which agrees with submitPeriod() refusing them
// all.
bool Controller::canSubmitPeriod(bool, bool) const { return false; }
void Controller::setReviewScope(const QString &) { notAvailable(); }
void Controller::setReviewOnlySubmitted(bool) { notAvailable(); }
void Controller::loadReviews() { notAvailable(); }
void Controller::openReview(const QString &) { notAvailable(); }
void Controller::reviewAction(const QString &, const QString &) { notAvailable(); }
// An empty list, so a loop over the periods simply runs zero times.
QVariantList Controller::periods() const { return {}; }
QStringList Controller::reviewActions() const { return {}; }
bool Controller::canPreparePeriod() const { return false; }
void Controller::setReviewStatus(bool, const QString &, const QString &) {}
void Controller::clearReview() {}
