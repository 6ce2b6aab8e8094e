// StatusText: the Hebrew status line. Every sentence is matched by its exact English text, so the rows below
// repeat the table character for character; a typo on either side shows up as a failed row.
#include <QtQml/qqmlextensionplugin.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <iterator>
#include <memory>

// Drives the QML singleton StatusText from C++ and compares its answers with texts written out
// here. A small probe object, built once from inline QML, wraps the singleton in plain functions,
// and the tests call those functions through the meta-object system. Data functions supply the
// rows, and nearly all of the test functions translate a text and compare the result, most of them
// in Hebrew and in English. Engine warnings and Qt messages are collected in one global list that
// is emptied before each row and must still be empty after it, so a script error fails a row even
// when its comparisons pass. The macro on this line links the module's static plugin in, which
// lets the probe's import find it.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// One sentence and its expected Hebrew. Both members point at string literals, which live as long
// as the program, so the tables own nothing and need no cleanup. The texts end at their
// terminating null, which is how QString::fromUtf16 finds their length when no size is given.
struct Translation
{
    const char16_t *english;
    const char16_t *hebrew;
};

// The sentences of the status line and their Hebrew texts.
const Translation kTable[] = {
    { u"Connecting…", u"מתחבר…" },
    { u"Connected to PostgreSQL", u"מחובר ומסונכרן עם השרת" },
    { u"Local changes await acknowledgement", u"שינויים מקומיים ממתינים לאישור השרת" },
    { u"Server snapshot loaded", u"נתוני השרת נטענו" },
    { u"Saved securely on this device", u"נשמר באופן מאובטח במכשיר" },
    { u"Server unreachable. Cached work retained; it will sync when the server responds.",
        u"השרת אינו זמין. העבודה השמורה נשמרה ותסונכרן כשהשרת יגיב." },
    { u"Server unreachable. Cached work retained; retrying automatically.",
        u"השרת אינו זמין. העבודה השמורה נשמרה; מנסה שוב אוטומטית." },
    { u"Server unavailable. Encrypted cached data retained.", u"השרת אינו זמין. הנתונים המוצפנים השמורים נשמרו." },
    { u"Session unavailable or revoked. Cached work retained; no developer fallback was attempted.",
        u"החיבור לחשבון פג או בוטל. העבודה השמורה נשמרה. יש להתחבר מחדש." },
    { u"Not signed in. Sign in to sync your time.", u"לא מחובר. התחבר כדי לסנכרן את הזמן שלך." },
    { u"Signed out of Tallyway. Global sign-out is awaiting confirmation.",
        u"התנתקת מ־Tallyway. ההתנתקות מכל המוצרים ממתינה לאישור." },
    { u"Signed out. No private developer fallback was opened automatically.", u"התנתקת מהחשבון." },
    { u"Signed out. Use personal login, or explicitly reconnect for private development.",
        u"אינך מחובר. התחבר לחשבון כדי לסנכרן." },
    { u"Account changed; pending work was not reassigned", u"החשבון השתנה; עבודה ממתינה לא הועברה אליו" },
    { u"Account changed; queued work was NOT reassigned.", u"החשבון השתנה; העבודה בתור לא הועברה אליו." },
    { u"Identity check unavailable; encrypted queue retained.", u"לא ניתן לאמת את החשבון כרגע; התור המוצפן נשמר." },
    { u"Unable to list workspaces for this account", u"לא ניתן לטעון את סביבות העבודה של החשבון" },
    { u"One step left: create your first workspace.", u"נשאר צעד אחד: צור את סביבת העבודה הראשונה שלך." },
    { u"This account has no workspace yet.", u"לחשבון זה עדיין אין סביבת עבודה." },
    { u"Creating workspace…", u"יוצר סביבת עבודה…" },
    { u"Workspace created. Opening the timer…", u"סביבת העבודה נוצרה. פותח את הטיימר…" },
    { u"The server did not confirm the request. Trying again will not create a duplicate workspace.",
        u"השרת לא אישר את הבקשה. ניסיון חוזר לא ייצור סביבה כפולה." },
    { u"The workspace was not created.", u"סביבת העבודה לא נוצרה." },
    { u"Server did not acknowledge this request; original encrypted queue retained",
        u"השרת לא אישר את הבקשה; התור המוצפן המקורי נשמר" },
    { u"Unexpected acknowledgement count; queue retained", u"תשובת שרת לא צפויה; התור נשמר" },
    { u"Sync conflict retained with its original payload. Inspect or export it; period locks cannot be bypassed.",
        u"התנגשות סנכרון נשמרה כפי שהיא. בדוק או ייצא אותה בהגדרות; לא ניתן לעקוף נעילת תקופה." },
    { u"Secure local save failed; the retained queue was not acknowledged locally.",
        u"השמירה המקומית המאובטחת נכשלה; התור השמור לא אושר מקומית." },
    { u"The write was not accepted because secure local storage failed.",
        u"הפעולה לא נשמרה כי האחסון המקומי המאובטח נכשל." },
    { u"Open KWallet / OS credential storage before recording time. Online reports and reads remain available; no "
      u"unprotected write queue is used.",
        u"יש לפתוח את אחסון האישורים של המערכת לפני רישום זמן. דוחות וקריאה זמינים גם בלעדיו." },
    { u"KWallet / OS credential storage is locked or unavailable. Online mode remains available; offline writes are "
      u"disabled.",
        u"אחסון האישורים של המערכת נעול או אינו זמין. מצב מקוון זמין; כתיבה ללא חיבור מושבתת." },
    { u"Secure storage could not be opened; offline writes are disabled.",
        u"לא ניתן לפתוח את האחסון המאובטח; כתיבה ללא חיבור מושבתת." },
    { u"OS secure storage denied the key; no plaintext fallback was used.",
        u"אחסון המערכת המאובטח דחה את המפתח; לא נעשה שימוש בחלופה לא מוצפנת." },
    { u"Local encrypted database unavailable", u"מסד הנתונים המקומי המוצפן אינו זמין" },
    { u"Secure key generation failed", u"יצירת מפתח מאובטח נכשלה" },
    { u"Encrypted account/queue could not be authenticated; no identity fallback was attempted",
        u"לא ניתן לאמת את הנתונים המוצפנים במכשיר; לא בוצע ניסיון חלופי" },
    { u"Connect to the server first", u"יש להתחבר לשרת תחילה" },
    { u"Use HTTPS or the trusted private development server", u"יש להשתמש ב־HTTPS או בשרת הפיתוח הפרטי המהימן" },
    { u"Finish or cancel the pending Norvel sign-in before reconnecting",
        u"יש להשלים או לבטל את הכניסה הממתינה דרך Norvel לפני חיבור מחדש" },
    { u"Pending work prevents changing server or account", u"יש עבודה ממתינה, ולכן לא ניתן להחליף שרת או חשבון" },
    { u"Sign out of this personal account before changing servers", u"יש להתנתק מהחשבון לפני החלפת שרת" },
    { u"Sign out of the current account before logging into another session",
        u"יש להתנתק מהחשבון הנוכחי לפני כניסה לחשבון אחר" },
    { u"Unable to store explicit developer reconnect", u"לא ניתן לשמור את החיבור המחודש" },
    { u"Pending work prevents logout; the queue was retained", u"יש עבודה ממתינה, ולכן לא ניתן להתנתק; התור נשמר" },
    { u"Logout not confirmed; account and protected cache retained",
        u"ההתנתקות לא אושרה; החשבון והנתונים המוגנים נשמרו" },
    { u"Personal sign-in failed", u"הכניסה לחשבון נכשלה" },
    { u"Personal credentials require HTTPS or loopback", u"כניסה לחשבון דורשת HTTPS או שרת מקומי" },
    { u"Personal credentials require HTTPS or loopback. The private HTTP developer entry is unchanged.",
        u"כניסה לחשבון דורשת HTTPS או שרת מקומי." },
    { u"Central sign-in requires HTTPS or loopback", u"כניסה מרכזית דורשת HTTPS או שרת מקומי" },
    { u"Resolve pending work before personal login", u"יש לטפל בעבודה הממתינה לפני כניסה לחשבון" },
    { u"Resolve pending work before signing in", u"יש לטפל בעבודה הממתינה לפני כניסה" },
    { u"Unlock protected OS storage before personal login", u"יש לפתוח את אחסון המערכת המאובטח לפני כניסה לחשבון" },
    { u"Unlock protected OS storage before session renewal", u"יש לפתוח את אחסון המערכת המאובטח לפני חידוש הכניסה" },
    { u"Unlock protected OS storage before Norvel sign-in", u"יש לפתוח את אחסון המערכת המאובטח לפני כניסה דרך Norvel" },
    { u"Unlock protected OS storage first; blocked change retained",
        u"יש לפתוח את אחסון המערכת המאובטח תחילה; השינוי החסום נשמר" },
    { u"Same-account session renewal failed; local work retained",
        u"חידוש הכניסה לאותו חשבון נכשל; העבודה המקומית נשמרה" },
    { u"Same-account session renewed; protected local work retained",
        u"הכניסה לאותו חשבון חודשה; העבודה המקומית נשמרה" },
    { u"Native sign-in could not be saved securely; browser was not opened",
        u"לא ניתן לשמור את בקשת הכניסה באופן מאובטח; הדפדפן לא נפתח" },
    { u"Could not remove the local pending sign-in", u"לא ניתן להסיר את בקשת הכניסה המקומית" },
    { u"Finish synchronizing pending work before switching the native workspace.",
        u"יש להשלים את סנכרון העבודה הממתינה לפני החלפת סביבת עבודה." },
    { u"Account, server or workspace changed since this action was shown; nothing was changed.",
        u"החשבון, השרת או סביבת העבודה השתנו מאז שהפעולה הוצגה; דבר לא שונה." },
    { u"Account, server or workspace changed since this action was shown; nothing was started.",
        u"החשבון, השרת או סביבת העבודה השתנו מאז שהפעולה הוצגה; דבר לא הופעל." },
    { u"Account, server or workspace changed since this dialog opened; nothing was changed.",
        u"החשבון, השרת או סביבת העבודה השתנו מאז שהחלון נפתח; דבר לא שונה." },
    { u"Account, server or workspace changed; dictation was not started.",
        u"החשבון, השרת או סביבת העבודה השתנו; ההכתבה לא הופעלה." },
    { u"Connect, unlock secure storage and select a workspace before dictating; nothing was recorded.",
        u"יש להתחבר, לפתוח את האחסון המאובטח ולבחור סביבת עבודה לפני הכתבה; דבר לא נרשם." },
    { u"A timer is already running; nothing was started.", u"טיימר כבר פועל; דבר לא הופעל." },
    { u"The timer changed since this action was shown; nothing was changed.",
        u"הטיימר השתנה מאז שהפעולה הוצגה; דבר לא שונה." },
    { u"Select the running timer's workspace before changing it.",
        u"יש לבחור את סביבת העבודה של הטיימר הפעיל לפני שינויו." },
    { u"Select the running timer's workspace before stopping it.",
        u"יש לבחור את סביבת העבודה של הטיימר הפעיל לפני עצירתו." },
    { u"This timer has a blocked change. Inspect or export it in Settings first; nothing was changed.",
        u"לטיימר יש שינוי חסום. בדוק או ייצא אותו בהגדרות תחילה; דבר לא שונה." },
    { u"The timer is already paused.", u"הטיימר כבר מושהה." },
    { u"The timer is not paused.", u"הטיימר אינו מושהה." },
    { u"Wait at least one second before pausing.", u"יש להמתין לפחות שנייה לפני השהיה." },
    { u"Resume cannot precede the pause; check the device clock.",
        u"ההמשך לא יכול להקדים את ההשהיה; בדוק את שעון המכשיר." },
    { u"This time is submitted or approved; reopen its period first.",
        u"הזמן הזה הוגש או אושר; יש לפתוח מחדש את התקופה תחילה." },
    { u"This entry is submitted or approved; reopen its period first",
        u"הרשומה הוגשה או אושרה; יש לפתוח מחדש את התקופה תחילה" },
    { u"This entry changed since the dialog opened; nothing was changed. Reopen it to see the current version.",
        u"הרשומה השתנתה מאז שהחלון נפתח; דבר לא שונה. פתח אותה מחדש כדי לראות את הגרסה העדכנית." },
    { u"Enter valid ISO timestamps with an explicit offset; end must be after start.",
        u"יש להזין זמני התחלה וסיום תקינים; הסיום חייב להיות אחרי ההתחלה." },
    { u"Entry not found", u"הרשומה לא נמצאה" },
    { u"Entry not found in this workspace", u"הרשומה לא נמצאה בסביבת העבודה הזו" },
    { u"Deleted entry not found in this workspace", u"הרשומה שנמחקה לא נמצאה בסביבת העבודה הזו" },
    { u"Merged source entries cannot be restored", u"לא ניתן לשחזר רשומות מקור שמוזגו" },
    { u"No changes to save", u"אין שינויים לשמירה" },
    { u"Entry split on the server", u"הרשומה פוצלה בשרת" },
    { u"Entries merged on the server", u"הרשומות מוזגו בשרת" },
    { u"Split failed; nothing changed", u"הפיצול נכשל; דבר לא שונה" },
    { u"Merge failed; nothing changed", u"המיזוג נכשל; דבר לא שונה" },
    { u"Synchronize local changes before splitting", u"יש לסנכרן שינויים מקומיים לפני פיצול" },
    { u"Synchronize local changes before merging", u"יש לסנכרן שינויים מקומיים לפני מיזוג" },
    { u"Catalog item created", u"הפריט נוצר" },
    { u"Catalog item saved", u"הפריט נשמר" },
    { u"Catalog item archived", u"הפריט הועבר לארכיון" },
    { u"Catalog item restored", u"הפריט שוחזר" },
    { u"Catalog item not found", u"הפריט לא נמצא" },
    { u"Catalog change failed; nothing changed", u"שינוי הקטלוג נכשל; דבר לא שונה" },
    { u"Report request failed", u"בקשת הדוח נכשלה" },
    { u"Report page unavailable", u"עמוד הדוח אינו זמין" },
    { u"First 500 rows shown; load more to continue. Exports contain the complete snapshot.",
        u"מוצגות 500 השורות הראשונות; טען עוד כדי להמשיך. הייצוא כולל את כל הנתונים." },
    { u"Report exported from its server snapshot", u"הדוח יוצא מנתוני השרת" },
    { u"Export failed", u"הייצוא נכשל" },
    { u"Unable to save the export", u"לא ניתן לשמור את קובץ הייצוא" },
    { u"Confirm that source records belong to the current account.", u"יש לאשר שרשומות המקור שייכות לחשבון הנוכחי." },
    { u"CSV unavailable or exceeds 900KB limit", u"קובץ ה־CSV אינו זמין או חורג ממגבלת 900KB" },
    { u"CSV must be UTF-8", u"קובץ ה־CSV חייב להיות בקידוד UTF-8" },
    { u"Import preview failed", u"תצוגה מקדימה של הייבוא נכשלה" },
    { u"Preview only: no time entries have been written", u"תצוגה מקדימה בלבד: לא נכתבו רשומות זמן" },
    { u"Import failed", u"הייבוא נכשל" },
    { u"Import unavailable", u"הייבוא אינו זמין" },
    { u"Import history unavailable", u"היסטוריית הייבוא אינה זמינה" },
    { u"Import control failed", u"פעולת הייבוא נכשלה" },
    { u"Reconciliation failed", u"ההתאמה נכשלה" },
    { u"Pausing after the current committed chunk", u"משהה אחרי החלק הנוכחי שנשמר" },
    { u"Pending-change export failed", u"ייצוא השינויים הממתינים נכשל" },
    { u"Pending changes exported; the queue was not discarded", u"השינויים הממתינים יוצאו; התור לא נמחק" },
    { u"Blocked change discarded on this device; originals kept in the recovery journal",
        u"השינוי החסום הוסר מהמכשיר; המקור נשמר ביומן השחזור" },
    { u"Blocked change discarded on this device. The server could not close its conflict review yet; press Sync to "
      u"retry, or close it on the Web timesheet page.",
        u"השינוי החסום הוסר מהמכשיר. השרת עדיין לא סגר את בדיקת ההתנגשות; לחץ סנכרון כדי לנסות שוב, או סגור אותה בדף "
        u"גיליונות השעות באתר." },
};

// Sentences the application sets itself that used to fall back to the failure sentence in Hebrew.
const Translation kAdded[] = {
    { u"The server is slow to answer. Cached work retained; it will sync when the server responds.",
        u"השרת מגיב לאט. העבודה השמורה נשמרה ותסונכרן כשהשרת יגיב." },
    { u"The server's answer could not be read. Cached work retained; retrying automatically.",
        u"לא ניתן היה לקרוא את תשובת השרת. העבודה השמורה נשמרה; מנסה שוב אוטומטית." },
    { u"The server's answer could not be read. Cached work retained; it will sync when the server responds.",
        u"לא ניתן היה לקרוא את תשובת השרת. העבודה השמורה נשמרה ותסונכרן כשהשרת יגיב." },
    { u"The server's answer could not be read. Encrypted cached data retained.",
        u"לא ניתן היה לקרוא את תשובת השרת. הנתונים המוצפנים השמורים נשמרו." },
    { u"Workspace too large for this client. Encrypted cached data retained.",
        u"סביבת העבודה גדולה מדי עבור היישום הזה. הנתונים המוצפנים השמורים נשמרו." },
    { u"Report page does not continue the current snapshot; regenerate the report",
        u"עמוד הדוח אינו ממשיך את נתוני הדוח הנוכחי; יש להפיק את הדוח מחדש" },
    { u"Sync acknowledgement does not match the retained queue head",
        u"אישור הסנכרון מהשרת אינו תואם לשינוי שבראש התור השמור" },
    { u"Unknown acknowledgement status; queue retained", u"מצב אישור לא מוכר מהשרת; התור נשמר" },
    { u"Canonical entry scope mismatch; queue retained",
        u"הרשומה שהחזיר השרת אינה שייכת לחשבון או לסביבת העבודה הנוכחיים; התור נשמר" },
    { u"Accepted mutation has no canonical entry; queue retained",
        u"השרת קיבל את השינוי בלי להחזיר את הרשומה המעודכנת; התור נשמר" },
    { u"Secure local acknowledgement save failed; original queue retained for replay",
        u"שמירת אישור השרת במכשיר נכשלה; התור המקורי נשמר לשליחה חוזרת" },
    { u"No blocked change to resolve", u"אין שינוי חסום לטיפול" },
    { u"Only the blocked change at the head of the queue can be discarded; queue retained",
        u"ניתן להסיר רק את השינוי החסום שבראש התור; התור נשמר" },
    { u"Secure local save failed; blocked change retained", u"השמירה המקומית המאובטחת נכשלה; השינוי החסום נשמר" },
    { u"Pending work must be acknowledged or explicitly resolved before changing accounts",
        u"יש להמתין לאישור העבודה הממתינה או לטפל בה במפורש לפני החלפת חשבון" },
    { u"Invalid native session response; existing account retained",
        u"תשובת הכניסה מהשרת אינה תקינה; החשבון הקיים נשמר" },
    { u"The new session could not be saved securely; previous account retained",
        u"לא ניתן לשמור את הכניסה החדשה באופן מאובטח; החשבון הקודם נשמר" },
    { u"Protected account identity unavailable or changed; local work retained",
        u"זהות החשבון המוגן אינה זמינה או שהשתנתה; העבודה המקומית נשמרה" },
    { u"Invalid renewed session; protected local work retained",
        u"הכניסה המחודשת אינה תקינה; העבודה המקומית המוגנת נשמרה" },
    { u"Authenticated account does not own retained local work",
        u"החשבון שאומת אינו החשבון שהעבודה המקומית השמורה שייכת לו" },
    { u"Renewed session could not be saved securely; original account and work retained",
        u"לא ניתן לשמור את הכניסה המחודשת באופן מאובטח; החשבון והעבודה המקוריים נשמרו" },
    { u"Pending work prevents logout", u"יש עבודה ממתינה, ולכן לא ניתן להתנתק" },
    { u"Secure local logout failed; encrypted data was not erased",
        u"ההתנתקות המקומית המאובטחת נכשלה; הנתונים המוצפנים לא נמחקו" },
    { u"Restore the entry before changing it", u"יש לשחזר את הרשומה לפני שינויה" },
    { u"Enter whole-second times with an explicit UTC offset; end must be after start",
        u"יש להזין זמנים בשניות שלמות עם היסט UTC מפורש; הסיום חייב להיות אחרי ההתחלה" },
    { u"Only a stopped entry can be split", u"ניתן לפצל רק רשומה שהסתיימה" },
    { u"The split time must be a whole second strictly inside the entry",
        u"זמן הפיצול חייב להיות שנייה שלמה בתוך הרשומה, לא בתחילתה או בסופה" },
    { u"Select between 2 and 50 entries", u"יש לבחור בין 2 ל־50 רשומות" },
    { u"Merge stopped entries from one workspace only", u"ניתן למזג רק רשומות שהסתיימו מאותה סביבת עבודה" },
    { u"Choose which selected entry keeps its details", u"יש לבחור מבין הרשומות שנבחרו את זו שפרטיה יישמרו" },
    { u"Enter a name of 1 to 200 characters", u"יש להזין שם באורך 1 עד 200 תווים" },
    { u"Colour must use #RRGGBB", u"הצבע חייב להיות בתבנית \u2066#RRGGBB\u2069" },
    { u"Stop cannot precede the start; check the device clock.",
        u"העצירה אינה יכולה להקדים את ההתחלה; יש לבדוק את שעון המכשיר." },
    { u"The device clock is behind the timer's start; check the device clock.",
        u"שעון המכשיר מפגר אחרי תחילת הטיימר; יש לבדוק את שעון המכשיר." },
    { u"Import stopped: the server reported no progress", u"הייבוא נעצר: השרת לא דיווח על התקדמות" },
    { u"Wait for the current request to finish; the CSV was not uploaded",
        u"יש להמתין לסיום הבקשה הנוכחית; קובץ ה־CSV לא הועלה" },
    { u"Select a workspace before importing; the CSV was not uploaded",
        u"יש לבחור סביבת עבודה לפני הייבוא; קובץ ה־CSV לא הועלה" },
    { u"Import interrupted between chunks; apply it again to continue",
        u"הייבוא נקטע בין מנות; יש להחיל אותו שוב כדי להמשיך" },
    { u"Enter a valid period: YYYY-MM-DD dates, start not after end, and a timezone",
        u"יש להזין תקופה תקינה: תאריכים בתבנית YYYY-MM-DD, התחלה שאינה אחרי הסיום, ואזור זמן" },
    { u"No key for this server's local store was found in the OS credential storage. If it is locked, unlock it and "
      u"reconnect; otherwise set the unreadable store aside in Settings to start a new one. Offline writes are "
      u"disabled.",
        u"לא נמצא באחסון האישורים של מערכת ההפעלה מפתח למאגר המקומי של שרת זה. אם האחסון נעול, יש לבטל את נעילתו "
        u"ולהתחבר מחדש; אחרת אפשר להעביר בהגדרות את המאגר שאינו קריא הצידה ולהתחיל מאגר חדש. כתיבה לא מקוונת מושבתת." },
    { u"The unreadable local store could not be moved aside; nothing was changed.",
        u"לא ניתן להעביר הצידה את המאגר המקומי שאינו קריא; דבר לא שונה." },
    { u"The unreadable local store was moved aside and kept; a new one was started.",
        u"המאגר המקומי שאינו קריא הועבר הצידה ונשמר; נפתח מאגר חדש." },
    { u"The local store was found empty; changes not yet sent to the server may be lost. What was found was kept "
      u"aside.",
        u"המאגר המקומי נמצא ריק; שינויים שטרם נשלחו לשרת עלולים ללכת לאיבוד. מה שנמצא נשמר בצד." },
};

// The Hebrew answer expected for a text that is no table sentence, fits no pattern and was not
// flagged as the server's own words. The data functions use it to mark rows that must not be
// translated, so a change of the wording in StatusText needs this one edit here.
const QString kFallback = QStringLiteral("הפעולה לא הושלמה. העבודה המקומית נשמרה; אפשר לנסות שוב או לבדוק את החיבור.");

// Global because a Qt message handler is a plain function pointer and cannot carry an object with
// it. The handler and the engine's warnings signal both append here, and init and cleanup bound
// what counts for one row.
QStringList g_warnings;
// Stays null until the assignment in initTestCase is done, which is why recordWarning checks it
// before forwarding. cleanupTestCase hands the same pointer back to Qt.
QtMessageHandler g_previousHandler = nullptr;

// Keeps the text of serious messages and then passes every message on, whatever its type, so the
// normal test log looks the same as without this handler.
void recordWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Debug and info messages are left out, so logging of those kinds does not fail a row. A fatal
    // message ends the program once the handler returns; for that type it is the forwarding below
    // that gets the text into the log.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        g_warnings.append(text);
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

// One engine and one probe serve all the rows, since translating a text needs no fresh state
// between them. Qt Test calls initTestCase once, then init and cleanup around each row, and
// cleanupTestCase at the end.
class TestStatusText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void tableSentences_data();
    void tableSentences();
    void tableHoldsExactlyTheListedSentences();
    void patterns_data();
    void patterns();
    void fallsBack_data();
    void fallsBack();
    void englishPassesThrough_data();
    void englishPassesThrough();
    void emptyMessages_data();
    void emptyMessages();
    void typographicCharactersKept_data();
    void typographicCharactersKept();
    void noTableSentenceMatchesAPattern();
    void serverWords_data();
    void serverWords();
    void importStates_data();
    void importStates();

private:
    QVariant translate(const QVariant &message, bool hebrew, bool fromServer = false);
    QVariant call(const char *function);

    // Declared before the probe so that, if the members are left to their destructors, the probe
    // goes first: members are destroyed in reverse order, and an object created by an engine
    // should not outlive it.
    std::unique_ptr<QQmlEngine> m_engine;
    // The root object returned by QQmlComponent::create, which belongs to the caller. Its
    // functions t, state, keys and keysMatchingAPattern are the way from these tests to
    // StatusText.
    std::unique_ptr<QObject> m_probe;
};

// Builds the engine and the probe that all tests share. If the last check here fails, Qt Test
// skips the test functions, so none of them has to deal with a missing probe.
void TestStatusText::initTestCase()
{
    // Installed before the engine exists, so messages from its construction and from loading the
    // module pass through the handler too. They do not count against the first row, because init
    // empties the list before it; a probe that cannot be created is reported by the check at the
    // end instead.
    g_previousHandler = qInstallMessageHandler(recordWarning);
    m_engine = std::make_unique<QQmlEngine>();
    // The engine looks for imported modules below its import paths. This one lies in the
    // compiled-in resources, so the test reads the module built into the program and not a copy
    // installed on the machine.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Errors in running QML, such as an exception thrown inside translate, arrive as this signal
    // and not as a failed call. Without the connection a function that threw would only look like
    // one that returned undefined. The text from toString carries the document's address and line,
    // which helps to place the error.
    connect(m_engine.get(), &QQmlEngine::warnings, this, [](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            g_warnings.append(error.toString());
    });

    // Needed only until the object is created, so it can live on the stack: the probe does not
    // depend on the component that made it.
    QQmlComponent component(m_engine.get());
    // The probe's source. In t, a false fromServer calls translate with two arguments instead of
    // passing false, so the default of its third parameter is what gets tested.
    // keysMatchingAPattern tries every table key against every pattern and returns the keys that
    // match, one entry for each match, so a failure names the sentences concerned. The address
    // passed after the text only gives the document a name for error messages and a base for
    // relative paths; nothing is loaded from it.
    component.setData(R"(
        import QtQml
        import Tallyway
        QtObject {
            function t(message, hebrew, fromServer) {
                return fromServer ? StatusText.translate(message, hebrew, true) : StatusText.translate(message, hebrew)
            }
            function state(value, hebrew) { return StatusText.importState(value, hebrew) }
            function keys() { return Object.keys(StatusText.he) }
            function keysMatchingAPattern() {
                const found = []
                for (const key of Object.keys(StatusText.he)) {
                    for (const pattern of StatusText.patterns) {
                        if (pattern.expression.test(key))
                            found.push(key)
                    }
                }
                return found
            }
        })",
        QUrl(QStringLiteral("qrc:/tst_statustext/Probe.qml")));
    // create returns null when the document has errors, for instance when the Tallyway import
    // cannot be resolved. The check that follows then prints the component's own error text, which
    // names the cause.
    m_probe.reset(component.create());
    QVERIFY2(m_probe, qPrintable(component.errorString()));
}

// Undoes initTestCase in reverse. The probe goes before its engine, and the message handler is put
// back last, so messages sent during the teardown still pass through recordWarning. Left
// installed, the handler could be called after g_warnings has been destroyed at program exit.
void TestStatusText::cleanupTestCase()
{
    m_probe.reset();
    m_engine.reset();
    qInstallMessageHandler(g_previousHandler);
}

// Runs before each data row, not only before each test function, so a warning is charged to the
// row that caused it and does not spill over into the rows after it.
void TestStatusText::init()
{
    g_warnings.clear();
}

// Runs after each row and fails it if anything was recorded meanwhile. The recorded texts, one to
// a line, become the failure message, so the cause can be read without searching the log.
void TestStatusText::cleanup()
{
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

// Calls the probe's t and hands back the raw QVariant, so that a test can check the type of the
// answer as well as its text. QML functions without type annotations take and return QVariant, so
// each argument has to be wrapped as one or the method is not found. An invalid QVariant reaches
// the script as undefined.
QVariant TestStatusText::translate(const QVariant &message, bool hebrew, bool fromServer)
{
    QVariant result;
    const bool invoked = QMetaObject::invokeMethod(m_probe.get(), "t", Q_RETURN_ARG(QVariant, result),
        Q_ARG(QVariant, message), Q_ARG(QVariant, QVariant(hebrew)), Q_ARG(QVariant, QVariant(fromServer)));
    // A call that could not be made yields a recognisable text. An invalid QVariant would turn
    // into an empty string, which in a failed comparison looks like an answer StatusText gave.
    return invoked ? result : QVariant(QStringLiteral("<translate could not be called>"));
}

// Calls a probe function that takes no arguments. If there is no function of that name, the result
// is an invalid QVariant, which reads as an empty list; Qt also prints a warning in that case, and
// cleanup turns it into a failure. This matters for the test that expects an empty list.
QVariant TestStatusText::call(const char *function)
{
    QVariant result;
    if (!QMetaObject::invokeMethod(m_probe.get(), function, Q_RETURN_ARG(QVariant, result)))
        return {};
    return result;
}

// Makes one row of each table entry, with the English sentence as the row's name, so a failure
// names the sentence and the other sentences are still checked.
void TestStatusText::tableSentences_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("hebrew");
    for (const Translation &row : kTable) {
        const QString english = QString::fromUtf16(row.english);
        // The name is passed as a pointer into a temporary byte array. That is enough, because the
        // array lives to the end of the statement and the row keeps its own copy.
        QTest::newRow(english.toUtf8().constData()) << english << QString::fromUtf16(row.hebrew);
    }
    for (const Translation &row : kAdded) {
        const QString english = QString::fromUtf16(row.english);
        // The prefix tells in the log which of the two tables a failed row came from.
        QTest::newRow(("added: " + english).toUtf8().constData()) << english << QString::fromUtf16(row.hebrew);
    }
}

// Checks each listed sentence in both directions of the switch: its Hebrew when Hebrew is asked
// for, and the sentence itself when it is not. It cannot notice a sentence that StatusText holds
// and the tables here lack; tableHoldsExactlyTheListedSentences covers that.
void TestStatusText::tableSentences()
{
    QFETCH(QString, english);
    QFETCH(QString, hebrew);
    QCOMPARE(translate(english, true).toString(), hebrew);
    QCOMPARE(translate(english, false).toString(), english);
}

// Compares the set of keys in StatusText with the sentences listed here, so an entry added,
// removed or reworded on one side only fails. A new sentence therefore has to be entered in both
// places.
void TestStatusText::tableHoldsExactlyTheListedSentences()
{
    QStringList expected;
    for (const Translation &row : kTable)
        expected.append(QString::fromUtf16(row.english));
    for (const Translation &row : kAdded)
        expected.append(QString::fromUtf16(row.english));
    // Pins the size of the first table, so a sentence added to or dropped from it needs this
    // number changed as well. The second table has no such count and is the one that can grow
    // without touching this line.
    QCOMPARE(std::size(kTable), size_t(115));
    // removeDuplicates returns how many entries it took out. A sentence listed twice, within one
    // table or once in each, gives 1 here and fails. Without this check the repeated entry would
    // only show up as a puzzling difference in size below.
    QCOMPARE(expected.removeDuplicates(), qsizetype(0));

    QStringList actual = call("keys").toStringList();
    // Comparing the sizes first gives a short message when an entry is missing. Both lists are
    // sorted afterwards because the order of the sentences carries no meaning and may differ
    // between the two sides.
    QCOMPARE(actual.size(), expected.size());
    actual.sort();
    expected.sort();
    QCOMPARE(actual, expected);
}

// Rows for sentences that contain numbers or a state and so cannot be table entries. Next to each
// form that must match stand near misses that must not, and those expect the fallback sentence.
// Together they fix how strict the patterns have to be.
void TestStatusText::patterns_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("hebrew");

    // Zero is a number like any other here: the sentence keeps its form and the digits are carried
    // over as they stand, with no separators, so 1500 stays 1500.
    QTest::newRow("all rows loaded, zero") << "All 0 rows loaded"
                                           << "כל 0 השורות נטענו";
    QTest::newRow("all rows loaded, 1500") << "All 1500 rows loaded"
                                           << "כל 1500 השורות נטענו";
    QTest::newRow("all rows loaded without a number") << "All rows loaded" << kFallback;
    QTest::newRow("all rows loaded with a minus sign") << "All -5 rows loaded" << kFallback;
    // The digit in this row is an Arabic-Indic five. In JavaScript \d covers only 0 to 9, so a
    // pattern built on it does not accept this text.
    QTest::newRow("all rows loaded with non-ASCII digits") << "All ٥ rows loaded" << kFallback;
    // The match must cover the whole text. In a JavaScript expression without the multiline flag,
    // $ does not match before a final line feed, unlike in some other regular expression dialects,
    // so this text is left unmatched.
    QTest::newRow("all rows loaded, trailing line feed") << "All 5 rows loaded\n" << kFallback;
    QTest::newRow("all rows loaded, leading blank") << " All 5 rows loaded" << kFallback;

    // Three different numbers, so that swapped captures would show: 12 has to stay with the
    // matched rows, 3 with the mismatched and 0 with the invalid ones.
    QTest::newRow("reconciliation, numbers in order") << "Reconciliation: 12 matched · 3 mismatched · 0 invalid"
                                                      << "התאמה: 12 תואמות · 3 שונות · 0 לא תקינות";
    // The separator is the middle dot U+00B7 with a blank on each side. This row and the two after
    // it replace the dot by a full stop or a hyphen, or drop the blanks, and each must fall back.
    QTest::newRow("reconciliation with full stops")
        << "Reconciliation: 12 matched . 3 mismatched . 0 invalid" << kFallback;
    QTest::newRow("reconciliation with hyphens")
        << "Reconciliation: 12 matched - 3 mismatched - 0 invalid" << kFallback;
    QTest::newRow("reconciliation, dots without blanks")
        << "Reconciliation: 12 matched·3 mismatched·0 invalid" << kFallback;

    // In the form with a state and two counts the state word is translated as well: running
    // becomes its Hebrew word, while 50 / 120 is carried over unchanged.
    QTest::newRow("import progress") << "Import: running · 50 / 120"
                                     << "ייבוא: בביצוע · 50 / 120";
    QTest::newRow("import completed") << "Import: completed · 30 / 30"
                                      << "ייבוא: הושלם · 30 / 30";
    // A state without a Hebrew word is shown as it came, between U+2068 and U+2069. These marks
    // isolate the Latin word, so that it does not disturb the order of the dot and the numbers
    // around it in a right-to-left line.
    QTest::newRow("import progress, another state of the server's")
        << "Import: rolled_back · 3 / 30" << QString::fromUtf16(u"ייבוא: \u2068rolled_back\u2069 · 3 / 30");
    // The state is empty, which leaves two blanks in a row. Both stay in the Hebrew, and no
    // isolate marks are put around the missing word.
    QTest::newRow("import progress without a state") << "Import:  · 0 / 0"
                                                     << "ייבוא:  · 0 / 0";
    QTest::newRow("import with nothing after it") << "Import: "
                                                  << "ייבוא: ";
    // The text starts with a known state but lacks the dot and the counts, so it is not the
    // progress form. What follows the colon is copied whole and without isolate marks, and the
    // word paused is not translated on its own.
    QTest::newRow("import, server words copied") << "Import: paused by reviewer"
                                                 << "ייבוא: paused by reviewer";
    // A text that runs over a line break fits neither import form, although its first line alone
    // would.
    QTest::newRow("import over a line break") << "Import: running\nmore" << kFallback;
    // These two sentences begin with the same word as the progress texts but have no colon after
    // it. They belong to the table, and the rows make sure the import patterns leave them alone.
    QTest::newRow("import failed is a table sentence") << "Import failed"
                                                       << "הייבוא נכשל";
    QTest::newRow("import unavailable is a table sentence") << "Import unavailable"
                                                            << "הייבוא אינו זמין";

    QTest::newRow("rows loaded, more remain") << "1000 rows loaded; more remain"
                                              << "נטענו 1000 שורות; יש עוד שורות לטעינה";
    // One row gets the same wording as many; there is no separate singular form to keep in step.
    QTest::newRow("rows loaded, more remain, one row") << "1 rows loaded; more remain"
                                                       << "נטענו 1 שורות; יש עוד שורות לטעינה";
    QTest::newRow("rows loaded, more remain, no number") << "rows loaded; more remain" << kFallback;
    QTest::newRow("rows loaded, more remain, negative") << "-3 rows loaded; more remain" << kFallback;
}

// Also sends the near misses through in English, where they must come back unchanged: the patterns
// have no say when Hebrew is not asked for.
void TestStatusText::patterns()
{
    QFETCH(QString, english);
    QFETCH(QString, hebrew);
    QCOMPARE(translate(english, true).toString(), hebrew);
    QCOMPARE(translate(english, false).toString(), english);
}

// Texts close to a known sentence but not equal to it. Matching is by exact text, with no
// trimming, no folding of case and no swapping of look-alike characters, so each of them must give
// the fallback sentence.
void TestStatusText::fallsBack_data()
{
    QTest::addColumn<QString>("english");

    QTest::newRow("server's own words") << "Project name already exists in this workspace";
    QTest::newRow("table sentence with a trailing blank") << "Server snapshot loaded ";
    QTest::newRow("table sentence with a leading blank") << " Server snapshot loaded";
    QTest::newRow("table sentence in lower case") << "server snapshot loaded";
    QTest::newRow("three full stops for the ellipsis") << "Connecting...";
    QTest::newRow("final full stop added") << "Connect to the server first.";
    QTest::newRow("final full stop dropped") << "The timer is already paused";
    QTest::newRow("typographic apostrophe") << "Select the running timer’s workspace before changing it.";
    // Every JavaScript object inherits members with names like this one. A plain lookup such as
    // he["constructor"] finds the inherited function and not undefined, so the table has to be
    // asked for its own keys only. This row and the next three would otherwise receive something
    // that is not a sentence.
    QTest::newRow("inherited member: constructor") << "constructor";
    QTest::newRow("inherited member: toString") << "toString";
    QTest::newRow("inherited member: hasOwnProperty") << "hasOwnProperty";
    QTest::newRow("inherited member: __proto__") << "__proto__";
    QTest::newRow("HTTP status detail") << "HTTP 500";
}

void TestStatusText::fallsBack()
{
    QFETCH(QString, english);
    QCOMPARE(translate(english, true).toString(), kFallback);
}

// Covers each kind of text that is treated differently in Hebrew: a table sentence, a pattern
// sentence, unknown words, an inherited name and texts with odd blanks or line breaks. In English
// all of them have to come out the way they went in.
void TestStatusText::englishPassesThrough_data()
{
    QTest::addColumn<QString>("english");

    QTest::newRow("table sentence") << "Server snapshot loaded";
    QTest::newRow("server's own words") << "Project name already exists in this workspace";
    QTest::newRow("trailing blank kept") << "Server snapshot loaded ";
    QTest::newRow("inherited member name") << "constructor";
    QTest::newRow("pattern sentence") << "All 7 rows loaded";
    QTest::newRow("line break kept") << "Import: running\nmore";
}

void TestStatusText::englishPassesThrough()
{
    QFETCH(QString, english);
    const QVariant shown = translate(english, false);
    // Checked apart from the text because toString also converts other types, which could hide an
    // answer that is not a string.
    QCOMPARE(shown.typeId(), QMetaType::QString);
    QCOMPARE(shown.toString(), english);
}

// An empty string, undefined and null, each in both languages. An invalid QVariant arrives in the
// script as undefined and one holding nullptr arrives as null, so the two rows reach translate as
// different values.
void TestStatusText::emptyMessages_data()
{
    QTest::addColumn<QVariant>("message");
    QTest::addColumn<bool>("hebrew");

    QTest::newRow("empty, Hebrew") << QVariant(QString()) << true;
    QTest::newRow("empty, English") << QVariant(QString()) << false;
    QTest::newRow("undefined, Hebrew") << QVariant() << true;
    QTest::newRow("undefined, English") << QVariant() << false;
    QTest::newRow("null, Hebrew") << QVariant::fromValue(nullptr) << true;
    QTest::newRow("null, English") << QVariant::fromValue(nullptr) << false;
}

// No message means no text, in Hebrew too: the fallback sentence would announce a failure that did
// not happen.
void TestStatusText::emptyMessages()
{
    QFETCH(QVariant, message);
    QFETCH(bool, hebrew);
    const QVariant shown = translate(message, hebrew);
    // This check carries the test. An undefined answer would also turn into an empty string in the
    // next line and pass there, but its type is not QString.
    QCOMPARE(shown.typeId(), QMetaType::QString);
    QCOMPARE(shown.toString(), QString());
}

// Rows for characters that are easily lost when a text is retyped: the ellipsis, the Hebrew maqaf
// and the middle dot. The last column says whether the English has the character too. The maqaf,
// which joins a Hebrew prefix to a Latin word or a number, appears in the Hebrew only.
void TestStatusText::typographicCharactersKept_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<QChar>("character");
    QTest::addColumn<bool>("inEnglish");

    // Built from code points because the look-alikes are hard to tell apart in an editor: three
    // full stops for U+2026, a hyphen for U+05BE, a full stop for U+00B7.
    const QChar ellipsis(0x2026);
    const QChar maqaf(0x05BE);
    const QChar middleDot(0x00B7);
    QTest::newRow("ellipsis: connecting") << "Connecting…" << ellipsis << true;
    QTest::newRow("ellipsis: creating workspace") << "Creating workspace…" << ellipsis << true;
    QTest::newRow("ellipsis: opening the timer") << "Workspace created. Opening the timer…" << ellipsis << true;
    QTest::newRow("maqaf: signed out of Tallyway")
        << "Signed out of Tallyway. Global sign-out is awaiting confirmation." << maqaf << false;
    QTest::newRow("maqaf: HTTPS") << "Use HTTPS or the trusted private development server" << maqaf << false;
    QTest::newRow("maqaf: CSV size") << "CSV unavailable or exceeds 900KB limit" << maqaf << false;
    QTest::newRow("maqaf: CSV encoding") << "CSV must be UTF-8" << maqaf << false;
    QTest::newRow("maqaf: 2 to 50 entries") << "Select between 2 and 50 entries" << maqaf << false;
    QTest::newRow("middle dot: reconciliation")
        << "Reconciliation: 1 matched · 2 mismatched · 3 invalid" << middleDot << true;
}

void TestStatusText::typographicCharactersKept()
{
    QFETCH(QString, english);
    QFETCH(QChar, character);
    QFETCH(bool, inEnglish);
    // Checks the row itself before the translation: if the character in the English was replaced
    // by a look-alike while editing this file, the failure appears here and not as a wrong
    // translation.
    QCOMPARE(english.contains(character), inEnglish);
    const QString hebrew = translate(english, true).toString();
    // The fallback sentence contains none of the three characters, so the next check would fail on
    // it as well. Asking first makes a missing translation show up as that and not as a lost
    // character.
    QVERIFY(hebrew != kFallback);
    QVERIFY(hebrew.contains(character));
    QCOMPARE(translate(english, false).toString(), english);
}

// Table and patterns must not overlap. As long as no key fits a pattern, it makes no difference to
// a table sentence which of the two is consulted first, and a new pattern that is too wide is
// caught here along with the sentences it would take over.
void TestStatusText::noTableSentenceMatchesAPattern()
{
    QCOMPARE(call("keysMatchingAPattern").toStringList(), QStringList());
}

// A refusal the server worded itself reads in Hebrew as the server's words after a short lead-in,
// quoted and isolated; a sentence the table knows keeps its Hebrew; the generic sentence stays for
// texts of unknown origin.
void TestStatusText::serverWords_data()
{
    QTest::addColumn<QString>("english");
    QTest::addColumn<bool>("fromServer");
    QTest::addColumn<QString>("hebrew");

    const QString leadIn = QStringLiteral("הודעת השרת: ");
    // Builds the expected Hebrew for words of the server's: the lead-in, U+2068, a quotation mark,
    // the words, a quotation mark, U+2069. The isolate marks stand outside the quotation marks, so
    // the quotes keep their place beside the Latin text. Quotation marks within the words are not
    // escaped, as the row about the CSV column shows.
    auto quoted
        = [&leadIn](const QString &words) { return leadIn + QChar(0x2068) + u'"' + words + u'"' + QChar(0x2069); };
    QTest::newRow("wrong password") << "Email or password is incorrect." << true
                                    << quoted(QStringLiteral("Email or password is incorrect."));
    QTest::newRow("CSV without a column") << "CSV is missing the \"End date\" column" << true
                                          << quoted(QStringLiteral("CSV is missing the \"End date\" column"));
    QTest::newRow("impossible report date") << "from_date must be a valid date: 2026-13-45" << true
                                            << quoted(QStringLiteral("from_date must be a valid date: 2026-13-45"));
    // The words contain U+2069, which closes an isolate, and U+2066, which opens one. Left in, the
    // first would end the surrounding isolate after "Bad " and let the rest mix with the Hebrew
    // line. The expected text is therefore the quoted "Bad name" with both marks gone.
    QTest::newRow("isolate marks in the words are dropped")
        << QString::fromUtf16(u"Bad \u2069name\u2066") << true << quoted(QStringLiteral("Bad name"));
    // The flag does not bypass the table or the patterns: this row and the next are marked as the
    // server's and still get their normal Hebrew, without lead-in or quotation marks.
    QTest::newRow("the server's words in a known sentence") << "Catalog item not found" << true << "הפריט לא נמצא";
    QTest::newRow("the server's words matching a pattern") << "All 3 rows loaded" << true << "כל 3 השורות נטענו";
    // The same text as in the first row with the flag off. The flag alone decides between quoting
    // the words and giving the fallback sentence.
    QTest::newRow("unknown text of our own") << "Email or password is incorrect." << false << kFallback;
}

// The English check covers the flag as well: with Hebrew off, the server's words come back without
// lead-in or quotation marks, and with any isolate marks they contained still in place.
void TestStatusText::serverWords()
{
    QFETCH(QString, english);
    QFETCH(bool, fromServer);
    QFETCH(QString, hebrew);
    QCOMPARE(translate(english, true, fromServer).toString(), hebrew);
    QCOMPARE(translate(english, false, fromServer).toString(), english);
}

// State words on their own, as opposed to the ones inside a progress sentence. Those with a Hebrew
// word expect it; anything else expects the word itself between isolate marks; an empty state
// stays empty and gets no marks.
void TestStatusText::importStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("hebrew");

    QTest::newRow("preview") << "preview"
                             << "תצוגה מקדימה";
    QTest::newRow("running") << "running"
                             << "בביצוע";
    QTest::newRow("needs_attention") << "needs_attention"
                                     << "דורש טיפול";
    QTest::newRow("paused") << "paused"
                            << "מושהה";
    QTest::newRow("completed") << "completed"
                               << "הושלם";
    QTest::newRow("cancelled") << "cancelled"
                               << "בוטל";
    QTest::newRow("failed") << "failed"
                            << "נכשל";
    QTest::newRow("another state of the server's") << "archived" << QString::fromUtf16(u"\u2068archived\u2069");
    // The same trap of inherited names as in the sentence table: the lookup must treat this as an
    // unknown word and show it isolated.
    QTest::newRow("an inherited name is no state") << "constructor" << QString::fromUtf16(u"\u2068constructor\u2069");
    QTest::newRow("no state") << ""
                              << "";
}

// Goes to the probe's state function directly, since the translate helper only reaches t. In
// English the state comes back exactly as given, so an unknown one has no isolate marks there.
void TestStatusText::importStates()
{
    QFETCH(QString, state);
    QFETCH(QString, hebrew);
    QVariant result;
    // The call is verified before its result is read, because the variable is used for both
    // languages: a second call that failed would leave the Hebrew answer of the first one in it.
    QVERIFY(QMetaObject::invokeMethod(m_probe.get(), "state", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, state),
        Q_ARG(QVariant, QVariant(true))));
    QCOMPARE(result.toString(), hebrew);
    QVERIFY(QMetaObject::invokeMethod(m_probe.get(), "state", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, state),
        Q_ARG(QVariant, QVariant(false))));
    QCOMPARE(result.toString(), state);
}

// Supplies main with the application object that suits the Qt modules the test is built with, and
// runs the class. The moc output is included after it because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_MAIN(TestStatusText)
#include "tst_statustext.moc"
