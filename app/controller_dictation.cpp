/*
 * Dictation requests that would start or complete work go to notAvailable(), while cancelling,
 * clearing and the progress handlers return silently. No dictation state is kept here, so the
 * order of calls does not matter.
 */
#include "controller.h"

// Not built yet: each member refuses visibly rather than pretending to succeed.
void Controller::probeDictation(const QString &) { notAvailable(); }
void Controller::startDictation(int, const QString &, const QString &, bool, const QString &) { notAvailable(); }
void Controller::setupDictationModel() { notAvailable(); }
void Controller::cancelDictation() {}
void Controller::clearDictation() {}
void Controller::completeDictation(const QString &, const QString &, bool) { notAvailable(); }
void Controller::applyReviewedDictation(int, const QString &, int) { notAvailable(); }
bool Controller::dictationScopeCurrent() const { return false; }
// Returns false without looking at the text, so a caller must not treat the text as applied.
bool Controller::applyDictationText(const QString &) { return false; }
// This handler and those below ignore their arguments and leave the controller unchanged.
void Controller::onDictationProbed(bool, const QString &) {}
void Controller::onDictationListening() {}
void Controller::onDictationProcessing() {}
void Controller::onDictationModelProgress(qlonglong, qlonglong) {}
void Controller::onDictationModelFinished(bool, const QString &) {}
void Controller::onDictationFinished(const QString &, const QString &, const QString &) {}
