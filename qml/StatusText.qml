pragma Singleton
import QtQml

// Turns the application's English status sentences into the text the window shows. English mode shows
// every sentence as it was set; Hebrew mode looks the exact sentence up, then tries the few sentences that
// carry a number or a server word. What is left is either the server's own words, which Hebrew mode shows
// after a short Hebrew lead-in, quoted and isolated from the Hebrew around them (the reason the server gave
// is the reason the user needs), or a sentence of unknown origin, shown as one fixed sentence. The lookup
// is by exact text: no trimming, no folding, and "…" is the single ellipsis character.
QtObject {
    // Hebrew texts by exact English sentence.
    readonly property var he: ({
        "Connecting…":
            "מתחבר…",
        "Connected to PostgreSQL":
            "מחובר ומסונכרן עם השרת",
        "Local changes await acknowledgement":
            "שינויים מקומיים ממתינים לאישור השרת",
        "Server snapshot loaded":
            "נתוני השרת נטענו",
        "Saved securely on this device":
            "נשמר באופן מאובטח במכשיר",
        "Server unreachable. Cached work retained; it will sync when the server responds.":
            "השרת אינו זמין. העבודה השמורה נשמרה ותסונכרן כשהשרת יגיב.",
        "Server unreachable. Cached work retained; retrying automatically.":
            "השרת אינו זמין. העבודה השמורה נשמרה; מנסה שוב אוטומטית.",
        "The server is slow to answer. Cached work retained; it will sync when the server responds.":
            "השרת מגיב לאט. העבודה השמורה נשמרה ותסונכרן כשהשרת יגיב.",
        "Server unavailable. Encrypted cached data retained.":
            "השרת אינו זמין. הנתונים המוצפנים השמורים נשמרו.",
        "The server's answer could not be read. Cached work retained; retrying automatically.":
            "לא ניתן היה לקרוא את תשובת השרת. העבודה השמורה נשמרה; מנסה שוב אוטומטית.",
        "The server's answer could not be read. Cached work retained; it will sync when the server responds.":
            "לא ניתן היה לקרוא את תשובת השרת. העבודה השמורה נשמרה ותסונכרן כשהשרת יגיב.",
        "The server's answer could not be read. Encrypted cached data retained.":
            "לא ניתן היה לקרוא את תשובת השרת. הנתונים המוצפנים השמורים נשמרו.",
        "Workspace too large for this client. Encrypted cached data retained.":
            "סביבת העבודה גדולה מדי עבור היישום הזה. הנתונים המוצפנים השמורים נשמרו.",
        "Session unavailable or revoked. Cached work retained; no developer fallback was attempted.":
            "החיבור לחשבון פג או בוטל. העבודה השמורה נשמרה. יש להתחבר מחדש.",
        "Not signed in. Sign in to sync your time.":
            "לא מחובר. התחבר כדי לסנכרן את הזמן שלך.",
        "Signed out of Tallyway. Global sign-out is awaiting confirmation.":
            "התנתקת מ־Tallyway. ההתנתקות מכל המוצרים ממתינה לאישור.",
        "Signed out. No private developer fallback was opened automatically.":
            "התנתקת מהחשבון.",
        "Signed out. Use personal login, or explicitly reconnect for private development.":
            "אינך מחובר. התחבר לחשבון כדי לסנכרן.",
        "Account changed; pending work was not reassigned":
            "החשבון השתנה; עבודה ממתינה לא הועברה אליו",
        "Account changed; queued work was NOT reassigned.":
            "החשבון השתנה; העבודה בתור לא הועברה אליו.",
        "Identity check unavailable; encrypted queue retained.":
            "לא ניתן לאמת את החשבון כרגע; התור המוצפן נשמר.",
        "Unable to list workspaces for this account":
            "לא ניתן לטעון את סביבות העבודה של החשבון",
        "One step left: create your first workspace.":
            "נשאר צעד אחד: צור את סביבת העבודה הראשונה שלך.",
        "This account has no workspace yet.":
            "לחשבון זה עדיין אין סביבת עבודה.",
        "Creating workspace…":
            "יוצר סביבת עבודה…",
        "Workspace created. Opening the timer…":
            "סביבת העבודה נוצרה. פותח את הטיימר…",
        "The server did not confirm the request. Trying again will not create a duplicate workspace.":
            "השרת לא אישר את הבקשה. ניסיון חוזר לא ייצור סביבה כפולה.",
        "The workspace was not created.":
            "סביבת העבודה לא נוצרה.",
        "Server did not acknowledge this request; original encrypted queue retained":
            "השרת לא אישר את הבקשה; התור המוצפן המקורי נשמר",
        "Unexpected acknowledgement count; queue retained":
            "תשובת שרת לא צפויה; התור נשמר",
        "Sync conflict retained with its original payload. Inspect or export it; period locks cannot be bypassed.":
            "התנגשות סנכרון נשמרה כפי שהיא. בדוק או ייצא אותה בהגדרות; לא ניתן לעקוף נעילת תקופה.",
        "Secure local save failed; the retained queue was not acknowledged locally.":
            "השמירה המקומית המאובטחת נכשלה; התור השמור לא אושר מקומית.",
        "The write was not accepted because secure local storage failed.":
            "הפעולה לא נשמרה כי האחסון המקומי המאובטח נכשל.",
        "Open KWallet / OS credential storage before recording time. Online reports and reads remain available; no unprotected write queue is used.":
            "יש לפתוח את אחסון האישורים של המערכת לפני רישום זמן. דוחות וקריאה זמינים גם בלעדיו.",
        "KWallet / OS credential storage is locked or unavailable. Online mode remains available; offline writes are disabled.":
            "אחסון האישורים של המערכת נעול או אינו זמין. מצב מקוון זמין; כתיבה ללא חיבור מושבתת.",
        "Secure storage could not be opened; offline writes are disabled.":
            "לא ניתן לפתוח את האחסון המאובטח; כתיבה ללא חיבור מושבתת.",
        "OS secure storage denied the key; no plaintext fallback was used.":
            "אחסון המערכת המאובטח דחה את המפתח; לא נעשה שימוש בחלופה לא מוצפנת.",
        "Local encrypted database unavailable":
            "מסד הנתונים המקומי המוצפן אינו זמין",
        "Secure key generation failed":
            "יצירת מפתח מאובטח נכשלה",
        "Encrypted account/queue could not be authenticated; no identity fallback was attempted":
            "לא ניתן לאמת את הנתונים המוצפנים במכשיר; לא בוצע ניסיון חלופי",
        "Connect to the server first":
            "יש להתחבר לשרת תחילה",
        "Use HTTPS or the trusted private development server":
            "יש להשתמש ב־HTTPS או בשרת הפיתוח הפרטי המהימן",
        "Finish or cancel the pending Norvel sign-in before reconnecting":
            "יש להשלים או לבטל את הכניסה הממתינה דרך Norvel לפני חיבור מחדש",
        "Pending work prevents changing server or account":
            "יש עבודה ממתינה, ולכן לא ניתן להחליף שרת או חשבון",
        "Sign out of this personal account before changing servers":
            "יש להתנתק מהחשבון לפני החלפת שרת",
        "Sign out of the current account before logging into another session":
            "יש להתנתק מהחשבון הנוכחי לפני כניסה לחשבון אחר",
        "Unable to store explicit developer reconnect":
            "לא ניתן לשמור את החיבור המחודש",
        "Pending work prevents logout; the queue was retained":
            "יש עבודה ממתינה, ולכן לא ניתן להתנתק; התור נשמר",
        "Logout not confirmed; account and protected cache retained":
            "ההתנתקות לא אושרה; החשבון והנתונים המוגנים נשמרו",
        "Personal sign-in failed":
            "הכניסה לחשבון נכשלה",
        "Personal credentials require HTTPS or loopback":
            "כניסה לחשבון דורשת HTTPS או שרת מקומי",
        "Personal credentials require HTTPS or loopback. The private HTTP developer entry is unchanged.":
            "כניסה לחשבון דורשת HTTPS או שרת מקומי.",
        "Central sign-in requires HTTPS or loopback":
            "כניסה מרכזית דורשת HTTPS או שרת מקומי",
        "Resolve pending work before personal login":
            "יש לטפל בעבודה הממתינה לפני כניסה לחשבון",
        "Resolve pending work before signing in":
            "יש לטפל בעבודה הממתינה לפני כניסה",
        "Unlock protected OS storage before personal login":
            "יש לפתוח את אחסון המערכת המאובטח לפני כניסה לחשבון",
        "Unlock protected OS storage before session renewal":
            "יש לפתוח את אחסון המערכת המאובטח לפני חידוש הכניסה",
        "Unlock protected OS storage before Norvel sign-in":
            "יש לפתוח את אחסון המערכת המאובטח לפני כניסה דרך Norvel",
        "Unlock protected OS storage first; blocked change retained":
            "יש לפתוח את אחסון המערכת המאובטח תחילה; השינוי החסום נשמר",
        "Same-account session renewal failed; local work retained":
            "חידוש הכניסה לאותו חשבון נכשל; העבודה המקומית נשמרה",
        "Same-account session renewed; protected local work retained":
            "הכניסה לאותו חשבון חודשה; העבודה המקומית נשמרה",
        "Native sign-in could not be saved securely; browser was not opened":
            "לא ניתן לשמור את בקשת הכניסה באופן מאובטח; הדפדפן לא נפתח",
        "Could not remove the local pending sign-in":
            "לא ניתן להסיר את בקשת הכניסה המקומית",
        "Finish synchronizing pending work before switching the native workspace.":
            "יש להשלים את סנכרון העבודה הממתינה לפני החלפת סביבת עבודה.",
        "Account, server or workspace changed since this action was shown; nothing was changed.":
            "החשבון, השרת או סביבת העבודה השתנו מאז שהפעולה הוצגה; דבר לא שונה.",
        "Account, server or workspace changed since this action was shown; nothing was started.":
            "החשבון, השרת או סביבת העבודה השתנו מאז שהפעולה הוצגה; דבר לא הופעל.",
        "Account, server or workspace changed since this dialog opened; nothing was changed.":
            "החשבון, השרת או סביבת העבודה השתנו מאז שהחלון נפתח; דבר לא שונה.",
        "Account, server or workspace changed; dictation was not started.":
            "החשבון, השרת או סביבת העבודה השתנו; ההכתבה לא הופעלה.",
        "Connect, unlock secure storage and select a workspace before dictating; nothing was recorded.":
            "יש להתחבר, לפתוח את האחסון המאובטח ולבחור סביבת עבודה לפני הכתבה; דבר לא נרשם.",
        "A timer is already running; nothing was started.":
            "טיימר כבר פועל; דבר לא הופעל.",
        "The timer changed since this action was shown; nothing was changed.":
            "הטיימר השתנה מאז שהפעולה הוצגה; דבר לא שונה.",
        "Select the running timer's workspace before changing it.":
            "יש לבחור את סביבת העבודה של הטיימר הפעיל לפני שינויו.",
        "Select the running timer's workspace before stopping it.":
            "יש לבחור את סביבת העבודה של הטיימר הפעיל לפני עצירתו.",
        "This timer has a blocked change. Inspect or export it in Settings first; nothing was changed.":
            "לטיימר יש שינוי חסום. בדוק או ייצא אותו בהגדרות תחילה; דבר לא שונה.",
        "The timer is already paused.":
            "הטיימר כבר מושהה.",
        "The timer is not paused.":
            "הטיימר אינו מושהה.",
        "Wait at least one second before pausing.":
            "יש להמתין לפחות שנייה לפני השהיה.",
        "Resume cannot precede the pause; check the device clock.":
            "ההמשך לא יכול להקדים את ההשהיה; בדוק את שעון המכשיר.",
        "This time is submitted or approved; reopen its period first.":
            "הזמן הזה הוגש או אושר; יש לפתוח מחדש את התקופה תחילה.",
        "This entry is submitted or approved; reopen its period first":
            "הרשומה הוגשה או אושרה; יש לפתוח מחדש את התקופה תחילה",
        "This entry changed since the dialog opened; nothing was changed. Reopen it to see the current version.":
            "הרשומה השתנתה מאז שהחלון נפתח; דבר לא שונה. פתח אותה מחדש כדי לראות את הגרסה העדכנית.",
        "Enter valid ISO timestamps with an explicit offset; end must be after start.":
            "יש להזין זמני התחלה וסיום תקינים; הסיום חייב להיות אחרי ההתחלה.",
        "Entry not found":
            "הרשומה לא נמצאה",
        "Entry not found in this workspace":
            "הרשומה לא נמצאה בסביבת העבודה הזו",
        "Deleted entry not found in this workspace":
            "הרשומה שנמחקה לא נמצאה בסביבת העבודה הזו",
        "Merged source entries cannot be restored":
            "לא ניתן לשחזר רשומות מקור שמוזגו",
        "No changes to save":
            "אין שינויים לשמירה",
        "Entry split on the server":
            "הרשומה פוצלה בשרת",
        "Entries merged on the server":
            "הרשומות מוזגו בשרת",
        "Split failed; nothing changed":
            "הפיצול נכשל; דבר לא שונה",
        "Merge failed; nothing changed":
            "המיזוג נכשל; דבר לא שונה",
        "Synchronize local changes before splitting":
            "יש לסנכרן שינויים מקומיים לפני פיצול",
        "Synchronize local changes before merging":
            "יש לסנכרן שינויים מקומיים לפני מיזוג",
        "Catalog item created":
            "הפריט נוצר",
        "Catalog item saved":
            "הפריט נשמר",
        "Catalog item archived":
            "הפריט הועבר לארכיון",
        "Catalog item restored":
            "הפריט שוחזר",
        "Catalog item not found":
            "הפריט לא נמצא",
        "Catalog change failed; nothing changed":
            "שינוי הקטלוג נכשל; דבר לא שונה",
        "Report request failed":
            "בקשת הדוח נכשלה",
        "Report page unavailable":
            "עמוד הדוח אינו זמין",
        "First 500 rows shown; load more to continue. Exports contain the complete snapshot.":
            "מוצגות 500 השורות הראשונות; טען עוד כדי להמשיך. הייצוא כולל את כל הנתונים.",
        "Report exported from its server snapshot":
            "הדוח יוצא מנתוני השרת",
        "Export failed":
            "הייצוא נכשל",
        "Unable to save the export":
            "לא ניתן לשמור את קובץ הייצוא",
        "Confirm that source records belong to the current account.":
            "יש לאשר שרשומות המקור שייכות לחשבון הנוכחי.",
        "CSV unavailable or exceeds 900KB limit":
            "קובץ ה־CSV אינו זמין או חורג ממגבלת 900KB",
        "CSV must be UTF-8":
            "קובץ ה־CSV חייב להיות בקידוד UTF-8",
        "Import preview failed":
            "תצוגה מקדימה של הייבוא נכשלה",
        "Preview only: no time entries have been written":
            "תצוגה מקדימה בלבד: לא נכתבו רשומות זמן",
        "Import failed":
            "הייבוא נכשל",
        "Import unavailable":
            "הייבוא אינו זמין",
        "Import history unavailable":
            "היסטוריית הייבוא אינה זמינה",
        "Import control failed":
            "פעולת הייבוא נכשלה",
        "Reconciliation failed":
            "ההתאמה נכשלה",
        "Pausing after the current committed chunk":
            "משהה אחרי החלק הנוכחי שנשמר",
        "Pending-change export failed":
            "ייצוא השינויים הממתינים נכשל",
        "Pending changes exported; the queue was not discarded":
            "השינויים הממתינים יוצאו; התור לא נמחק",
        "Blocked change discarded on this device; originals kept in the recovery journal":
            "השינוי החסום הוסר מהמכשיר; המקור נשמר ביומן השחזור",
        "Blocked change discarded on this device. The server could not close its conflict review yet; press Sync to retry, or close it on the Web timesheet page.":
            "השינוי החסום הוסר מהמכשיר. השרת עדיין לא סגר את בדיקת ההתנגשות; לחץ סנכרון כדי לנסות שוב, או סגור אותה בדף גיליונות השעות באתר.",

        // Sentences that the application sets itself beyond those above: the queue's acknowledgement
        // checks, the account rules' refusals, the entry and catalog input checks and report paging.
        // Without their own texts they read as the failure sentence in Hebrew, successes included.
        "Report page does not continue the current snapshot; regenerate the report":
            "עמוד הדוח אינו ממשיך את נתוני הדוח הנוכחי; יש להפיק את הדוח מחדש",
        "Sync acknowledgement does not match the retained queue head":
            "אישור הסנכרון מהשרת אינו תואם לשינוי שבראש התור השמור",
        "Unknown acknowledgement status; queue retained":
            "מצב אישור לא מוכר מהשרת; התור נשמר",
        "Canonical entry scope mismatch; queue retained":
            "הרשומה שהחזיר השרת אינה שייכת לחשבון או לסביבת העבודה הנוכחיים; התור נשמר",
        "Accepted mutation has no canonical entry; queue retained":
            "השרת קיבל את השינוי בלי להחזיר את הרשומה המעודכנת; התור נשמר",
        "Secure local acknowledgement save failed; original queue retained for replay":
            "שמירת אישור השרת במכשיר נכשלה; התור המקורי נשמר לשליחה חוזרת",
        "No blocked change to resolve":
            "אין שינוי חסום לטיפול",
        "Only the blocked change at the head of the queue can be discarded; queue retained":
            "ניתן להסיר רק את השינוי החסום שבראש התור; התור נשמר",
        "Secure local save failed; blocked change retained":
            "השמירה המקומית המאובטחת נכשלה; השינוי החסום נשמר",
        "Pending work must be acknowledged or explicitly resolved before changing accounts":
            "יש להמתין לאישור העבודה הממתינה או לטפל בה במפורש לפני החלפת חשבון",
        "Invalid native session response; existing account retained":
            "תשובת הכניסה מהשרת אינה תקינה; החשבון הקיים נשמר",
        "The new session could not be saved securely; previous account retained":
            "לא ניתן לשמור את הכניסה החדשה באופן מאובטח; החשבון הקודם נשמר",
        "Protected account identity unavailable or changed; local work retained":
            "זהות החשבון המוגן אינה זמינה או שהשתנתה; העבודה המקומית נשמרה",
        "Invalid renewed session; protected local work retained":
            "הכניסה המחודשת אינה תקינה; העבודה המקומית המוגנת נשמרה",
        "Authenticated account does not own retained local work":
            "החשבון שאומת אינו החשבון שהעבודה המקומית השמורה שייכת לו",
        "Renewed session could not be saved securely; original account and work retained":
            "לא ניתן לשמור את הכניסה המחודשת באופן מאובטח; החשבון והעבודה המקוריים נשמרו",
        "Pending work prevents logout":
            "יש עבודה ממתינה, ולכן לא ניתן להתנתק",
        "Secure local logout failed; encrypted data was not erased":
            "ההתנתקות המקומית המאובטחת נכשלה; הנתונים המוצפנים לא נמחקו",
        "Restore the entry before changing it":
            "יש לשחזר את הרשומה לפני שינויה",
        "Enter whole-second times with an explicit UTC offset; end must be after start":
            "יש להזין זמנים בשניות שלמות עם היסט UTC מפורש; הסיום חייב להיות אחרי ההתחלה",
        "Only a stopped entry can be split":
            "ניתן לפצל רק רשומה שהסתיימה",
        "The split time must be a whole second strictly inside the entry":
            "זמן הפיצול חייב להיות שנייה שלמה בתוך הרשומה, לא בתחילתה או בסופה",
        "Select between 2 and 50 entries":
            "יש לבחור בין 2 ל־50 רשומות",
        "Merge stopped entries from one workspace only":
            "ניתן למזג רק רשומות שהסתיימו מאותה סביבת עבודה",
        "Choose which selected entry keeps its details":
            "יש לבחור מבין הרשומות שנבחרו את זו שפרטיה יישמרו",
        "Enter a name of 1 to 200 characters":
            "יש להזין שם באורך 1 עד 200 תווים",
        // The pattern is isolated left to right: in a Hebrew line "#" would otherwise stand after its letters.
        "Colour must use #RRGGBB":
            "הצבע חייב להיות בתבנית \u2066#RRGGBB\u2069",
        "Stop cannot precede the start; check the device clock.":
            "העצירה אינה יכולה להקדים את ההתחלה; יש לבדוק את שעון המכשיר.",
        "The device clock is behind the timer's start; check the device clock.":
            "שעון המכשיר מפגר אחרי תחילת הטיימר; יש לבדוק את שעון המכשיר.",
        "Import stopped: the server reported no progress":
            "הייבוא נעצר: השרת לא דיווח על התקדמות",
        "Wait for the current request to finish; the CSV was not uploaded":
            "יש להמתין לסיום הבקשה הנוכחית; קובץ ה־CSV לא הועלה",
        "Select a workspace before importing; the CSV was not uploaded":
            "יש לבחור סביבת עבודה לפני הייבוא; קובץ ה־CSV לא הועלה",
        "Import interrupted between chunks; apply it again to continue":
            "הייבוא נקטע בין מנות; יש להחיל אותו שוב כדי להמשיך",
        "Enter a valid period: YYYY-MM-DD dates, start not after end, and a timezone":
            "יש להזין תקופה תקינה: תאריכים בתבנית YYYY-MM-DD, התחלה שאינה אחרי הסיום, ואזור זמן",
        "No key for this server's local store was found in the OS credential storage. If it is locked, unlock it and reconnect; otherwise set the unreadable store aside in Settings to start a new one. Offline writes are disabled.":
            "לא נמצא באחסון האישורים של מערכת ההפעלה מפתח למאגר המקומי של שרת זה. אם האחסון נעול, יש לבטל את נעילתו ולהתחבר מחדש; אחרת אפשר להעביר בהגדרות את המאגר שאינו קריא הצידה ולהתחיל מאגר חדש. כתיבה לא מקוונת מושבתת.",
        "The unreadable local store could not be moved aside; nothing was changed.":
            "לא ניתן להעביר הצידה את המאגר המקומי שאינו קריא; דבר לא שונה.",
        "The unreadable local store was moved aside and kept; a new one was started.":
            "המאגר המקומי שאינו קריא הועבר הצידה ונשמר; נפתח מאגר חדש.",
        "The local store was found empty; changes not yet sent to the server may be lost. What was found was kept aside.":
            "המאגר המקומי נמצא ריק; שינויים שטרם נשלחו לשרת עלולים ללכת לאיבוד. מה שנמצא נשמר בצד."
    })

    // Sentences with a variable part, tried in order; each expression spans the whole sentence, without
    // multi-line mode, so a line break never slips into a captured part. Captured parts are copied as they
    // are (digits stay ASCII).
    readonly property var patterns: [
        {
            expression: /^All (\d+) rows loaded$/,
            build: function (m) { return "כל " + m[1] + " השורות נטענו" }
        },
        {
            expression: /^Reconciliation: (\d+) matched · (\d+) mismatched · (\d+) invalid$/,
            build: function (m) { return "התאמה: " + m[1] + " תואמות · " + m[2] + " שונות · " + m[3] + " לא תקינות" }
        },
        {
            // The progress of an import job names its state, which is translated; any other rest is copied.
            expression: /^Import: (.*)$/,
            build: function (m) {
                const progress = /^([^·]*) · (\d+) \/ (\d+)$/.exec(m[1])
                return "ייבוא: " + (progress ? importState(progress[1], true) + " · " + progress[2] + " / " + progress[3]
                                             : m[1])
            }
        },
        {
            expression: /^(\d+) rows loaded; more remain$/,
            build: function (m) { return "נטענו " + m[1] + " שורות; יש עוד שורות לטעינה" }
        }
    ]

    readonly property string fallback: "הפעולה לא הושלמה. העבודה המקומית נשמרה; אפשר לנסות שוב או לבדוק את החיבור."

    // What stands before the server's own words in Hebrew ("the server's message: ").
    readonly property string serverLeadIn: "הודעת השרת: "

    // The states of an import job that the server names, in Hebrew. Another state is the server's word.
    readonly property var importStates: ({
        preview: "תצוגה מקדימה",
        running: "בביצוע",
        needs_attention: "דורש טיפול",
        paused: "מושהה",
        completed: "הושלם",
        cancelled: "בוטל",
        failed: "נכשל"
    })

    // The server's words as a Hebrew line shows them: quoted and isolated, so that their own direction
    // neither reorders the Hebrew around them nor is reordered by it. Isolate marks inside the words
    // would end the isolation early, and are dropped.
    function serverWords(text) {
        const words = text === undefined || text === null ? "" : String(text)
        return "\u2068\"" + words.replace(/[\u2066-\u2069]/g, "") + "\"\u2069"
    }

    // An import job's state as the window names it: in English as the server wrote it, in Hebrew its
    // Hebrew name, or the server's word isolated when it is not one of the known states.
    function importState(state, hebrew) {
        const text = state === undefined || state === null ? "" : String(state)
        if (!hebrew || text === "")
            return text
        return Object.prototype.hasOwnProperty.call(importStates, text) ? importStates[text]
                                                                         : "\u2068" + text + "\u2069"
    }

    // What the connection says of itself while it connects and syncs in the background, and what a
    // request says while it runs: no action's result, so neither announced nor shown as a dialog's
    // outcome. Where such a text ends a request the user made (an import that stops, the job that
    // was opened), the controller reports it as a result of its own (resultSerial).
    readonly property var progress: ["Connecting…", "Connected to PostgreSQL", "Local changes await acknowledgement",
                                     "Creating workspace…", "Pausing after the current committed chunk"]

    function routine(message) {
        const text = String(message)
        return progress.indexOf(text) >= 0 || /^Import: [^·]* · \d+ \/ \d+$/.test(text)
    }

    // Whether the status line brings news since it was last seen: every new result (the controller's
    // resultSerial moved), also one in the words of the last, and a new text that is not progress.
    function news(message, lastMessage, result, lastResult) {
        return result !== lastResult || (message !== lastMessage && !routine(message))
    }

    // `fromServer`: the message is the server's own words (a refusal it explained), which Hebrew mode
    // shows after the lead-in when the table and the patterns do not know them.
    function translate(message, hebrew, fromServer) {
        const present = message !== undefined && message !== null && message !== ""
        if (!hebrew || !present)
            return (typeof message === "string" && message.length > 0) ? message : ""
        // Only the table's own keys count: "constructor" or "toString" must not find inherited members.
        if (typeof message === "string" && Object.prototype.hasOwnProperty.call(he, message))
            return he[message]
        const text = String(message)
        for (let i = 0; i < patterns.length; ++i) {
            const match = patterns[i].expression.exec(text)
            if (match)
                return patterns[i].build(match)
        }
        return fromServer === true ? serverLeadIn + serverWords(text) : fallback
    }
}
