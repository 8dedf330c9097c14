<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>main</name>
    <message>
        <source>Тармелин: чистка HTML-страниц от лишних тегов.</source>
        <translation>Tarmelin: cleans HTML pages of unwanted tags.</translation>
    </message>
    <message>
        <source>Файл страницы.</source>
        <translation>The page file.</translation>
    </message>
</context>
<context>
    <name>tarmelin::ui::Application</name>
    <message>
        <source>Неизвестная ошибка</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>tarmelin::ui::DiffView</name>
    <message>
        <source>… дальше различия не показаны: их больше %1 строк</source>
        <translation>… further differences not shown: there are more than %1 lines of them</translation>
    </message>
    <message>
        <source>Что изменится</source>
        <translation>What will change</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>tarmelin::ui::FolderCleanDialog</name>
    <message>
        <source>Рецепты|*.recipe;*.txt|Все файлы|*</source>
        <translation>Recipes|*.recipe;*.txt|All Files|*</translation>
    </message>
    <message>
        <source>Папка со страницами</source>
        <translation>Folder with the pages</translation>
    </message>
    <message>
        <source>Применить рецепт к папке</source>
        <translation>Apply a recipe to a folder</translation>
    </message>
    <message>
        <source>Папка «%1», страницы «%2»</source>
        <translation>Folder “%1”, pages “%2”</translation>
    </message>
    <message>
        <source>Рецепт «%1», папка «%2», страницы «%3»</source>
        <translation>Recipe “%1”, folder “%2”, pages “%3”</translation>
    </message>
    <message>
        <source>Обработано страниц</source>
        <translation>Pages done</translation>
    </message>
    <message>
        <source>Страница</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>Результат</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Итог по страницам</source>
        <translation>Result for each page</translation>
    </message>
    <message>
        <source>Остановить</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Остановить после страницы, которая обрабатывается сейчас</source>
        <translation>Stop after the page being cleaned now</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Папку «%1» не удалось прочитать: %2</source>
        <translation>The folder “%1” could not be read: %2</translation>
    </message>
    <message>
        <source>ошибка: %1</source>
        <translation>error: %1</translation>
    </message>
    <message>
        <source>Страниц с именами «%1» в папке нет</source>
        <translation>The folder holds no pages named “%1”</translation>
    </message>
    <message>
        <source>Страница %1 из %2: %3</source>
        <translation>Page %1 of %2: %3</translation>
    </message>
    <message>
        <source>изменена</source>
        <translation>changed</translation>
    </message>
    <message>
        <source>без изменений</source>
        <translation>unchanged</translation>
    </message>
    <message>
        <source>изменена, без резервной копии: %1</source>
        <translation>changed, no backup: %1</translation>
    </message>
    <message>
        <source>не обработана</source>
        <translation>not done</translation>
    </message>
    <message>
        <source>Изменено: %1, без изменений: %2, ошибок: %3</source>
        <translation>Changed: %1, unchanged: %2, errors: %3</translation>
    </message>
    <message>
        <source>Остановлено, не обработано: %1</source>
        <translation>Stopped, not done: %1</translation>
    </message>
    <message>
        <source>Сначала показано, что изменится; пока не нажата «Записать», ни одна страница не меняется. Изменённые страницы записываются поверх прежних; прежняя страница при первой записи остаётся рядом как ИМЯ_bak.</source>
        <translation>First you see what would change; until you press &quot;Write&quot; no page is touched. Changed pages are written over the old ones; the first time, the page as it was stays beside it as NAME_bak.</translation>
    </message>
    <message>
        <source>Записать</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>Записать страницы, которые изменятся, сохранив прежние как ИМЯ_bak</source>
        <translation>Write the pages that change, keeping the old ones as NAME_bak</translation>
    </message>
    <message>
        <source>Проверка, страница %1 из %2: %3</source>
        <translation>Checking page %1 of %2: %3</translation>
    </message>
    <message>
        <source>изменится: −%1 байт из %2</source>
        <translation>will change: −%1 of %2 bytes</translation>
    </message>
    <message>
        <source>изменится: +%1 байт к %2</source>
        <translation>will change: +%1 bytes to %2</translation>
    </message>
    <message>
        <source>Изменятся: %1 (на %2 байт меньше), без изменений: %3, ошибок: %4. Нажмите «Записать», чтобы записать их.</source>
        <translation>Will change: %1 (%2 bytes less), unchanged: %3, errors: %4. Press &quot;Write&quot; to write them.</translation>
    </message>
    <message>
        <source>Ничего не записано. Изменились бы: %1, без изменений: %2, ошибок: %3</source>
        <translation>Nothing written. Would change: %1, unchanged: %2, errors: %3</translation>
    </message>
    <message>
        <source>Остановлено, не проверено: %1</source>
        <translation>Stopped, not checked: %1</translation>
    </message>
    <message>
        <source>CR (CR LF)</source>
        <translation>CR (CR LF)</translation>
    </message>
    <message>
        <source>LF</source>
        <translation>LF</translation>
    </message>
    <message>
        <source>Авто</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>концы строк: %1, как в главном окне</source>
        <translation>line ends: %1, as in the main window</translation>
    </message>
</context>
<context>
    <name>tarmelin::ui::FolderCleanSetup</name>
    <message>
        <source>Применить рецепт к папке</source>
        <translation>Apply a recipe to a folder</translation>
    </message>
    <message>
        <source>Имена страниц: шаблоны через «;», «*» — любые символы, «?» — один символ</source>
        <translation>Page names: patterns separated by “;”, “*” stands for any characters, “?” for one character</translation>
    </message>
    <message>
        <source>Рецепт:</source>
        <translation>Recipe:</translation>
    </message>
    <message>
        <source>Папка (и вложенные папки):</source>
        <translation>Folder (and its subfolders):</translation>
    </message>
    <message>
        <source>Имена страниц:</source>
        <translation>Page names:</translation>
    </message>
    <message>
        <source>Начать</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tarmelin::ui::MainWindow</name>
    <message>
        <source>Изменений нет</source>
        <translation>No changes</translation>
    </message>
    <message>
        <source>Тармелин</source>
        <translation>Tarmelin</translation>
    </message>
    <message>
        <source>Анализ тегов в документе</source>
        <translation>Analyse the tags in the document</translation>
    </message>
    <message>
        <source>Имя файла:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>Количество строк в документе: </source>
        <translation>Lines in the document: </translation>
    </message>
    <message>
        <source>Удалить выделенные теги</source>
        <translation>Delete the selected tags</translation>
    </message>
    <message>
        <source>Замена &lt;/p&gt; на &lt;br&gt;</source>
        <translation>Replace &lt;/p&gt; with &lt;br&gt;</translation>
    </message>
    <message>
        <source>Сохранить изменения</source>
        <translation>Save changes</translation>
    </message>
    <message>
        <source>Количество уникальных тегов : </source>
        <translation>Distinct tags: </translation>
    </message>
    <message>
        <source>Все предложения и пожелания по поводу усовершенствования принимаются </source>
        <translation>All suggestions and wishes for improvements are welcome </translation>
    </message>
    <message>
        <source>Пишите нам: https://tarmelin.example/ · tarmelin@tarmelin.example</source>
        <translation>Write to us: https://tarmelin.example/ · tarmelin@tarmelin.example</translation>
    </message>
    <message>
        <source>Тармелин %1 · 2026</source>
        <translation>Tarmelin %1 · 2026</translation>
    </message>
    <message>
        <source>Просмотр исходного текста</source>
        <translation>View the source text</translation>
    </message>
    <message>
        <source>Замена тегов</source>
        <translation>Replace tags</translation>
    </message>
    <message>
        <source>Удалить пустые теги</source>
        <translation>Delete empty tags</translation>
    </message>
    <message>
        <source>Просмотр результата</source>
        <translation>Preview the result</translation>
    </message>
    <message>
        <source>Фильтр:</source>
        <translation>Filter:</translation>
    </message>
    <message>
        <source>часть тега, * или ?</source>
        <translation>part of a tag, * or ?</translation>
    </message>
    <message>
        <source>Показывать только теги с этой частью; * — любые знаки, ? — один знак (Ctrl+F)</source>
        <translation>Show only the tags holding this part; * stands for any characters, ? for one character (Ctrl+F)</translation>
    </message>
    <message>
        <source>По частоте</source>
        <translation>By frequency</translation>
    </message>
    <message>
        <source>Сначала самые частые теги; без отметки — по алфавиту</source>
        <translation>The most frequent tags first; unchecked, in alphabetical order</translation>
    </message>
    <message>
        <source>Кодировка:</source>
        <translation>Encoding:</translation>
    </message>
    <message>
        <source>Авто</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Как показывать байты страницы; сами байты не меняются</source>
        <translation>How to show the page’s bytes; the bytes themselves do not change</translation>
    </message>
    <message>
        <source>↶ Отменить</source>
        <translation>↶ Undo</translation>
    </message>
    <message>
        <source>↷ Повторить</source>
        <translation>↷ Redo</translation>
    </message>
    <message>
        <source>Что изменится</source>
        <translation>What will change</translation>
    </message>
    <message>
        <source>Выбрать файл</source>
        <translation>Choose a file</translation>
    </message>
    <message>
        <source>Авто (%1)</source>
        <translation>Auto (%1)</translation>
    </message>
    <message>
        <source>Ошибка ввода вывода</source>
        <translation>Input/output error</translation>
    </message>
    <message>
        <source>Анализ документа завершен</source>
        <translation>The analysis of the document is complete</translation>
    </message>
    <message>
        <source>удаление тегов</source>
        <translation>deleting tags</translation>
    </message>
    <message>
        <source>удаление пустых тегов</source>
        <translation>deleting empty tags</translation>
    </message>
    <message>
        <source>Удаление пустых тегов завершено.
Удалено - </source>
        <translation>Deleting empty tags is complete.
Deleted: </translation>
    </message>
    <message>
        <source>правка текста</source>
        <translation>editing the text</translation>
    </message>
    <message>
        <source>замена тегов</source>
        <translation>replacing tags</translation>
    </message>
    <message>
        <source>Отменить: </source>
        <translation>Undo: </translation>
    </message>
    <message>
        <source>Нечего отменять</source>
        <translation>Nothing to undo</translation>
    </message>
    <message>
        <source>Повторить: </source>
        <translation>Redo: </translation>
    </message>
    <message>
        <source>Нечего повторять</source>
        <translation>Nothing to redo</translation>
    </message>
    <message>
        <source>Записать документ в файл «%1»?
Открыта страница «%2».</source>
        <translation>Write the document to the file “%1”?
The open page is “%2”.</translation>
    </message>
    <message>
        <source>Страница «%1» изменена другой программой после анализа.
Записать документ поверх этих изменений?</source>
        <translation>The page “%1” was changed by another program after the analysis.
Write the document over those changes?</translation>
    </message>
    <message>
        <source>Страница «%1» удалена или переименована другой программой после анализа.
Записать документ заново?</source>
        <translation>The page “%1” was deleted or renamed by another program after the analysis.
Write the document anew?</translation>
    </message>
    <message>
        <source> (после сохранения)</source>
        <translation> (after saving)</translation>
    </message>
    <message>
        <source>Документ изменён, изменения не сохранены.
Сохранить изменения?</source>
        <translation>The document has been changed and the changes are not saved.
Save the changes?</translation>
    </message>
    <message>
        <source>Сохранить шаги как рецепт…</source>
        <translation>Save steps as recipe…</translation>
    </message>
    <message>
        <source>Применить рецепт к папке…</source>
        <translation>Apply recipe to folder…</translation>
    </message>
    <message>
        <source>Теги страницы</source>
        <translation>Tags of the page</translation>
    </message>
    <message>
        <source>Ход выполнения</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>Строка состояния</source>
        <translation>Status line</translation>
    </message>
    <message>
        <source>Удалить выделенные теги (Del в списке тегов)</source>
        <translation>Delete selected tags (Del in the tag list)</translation>
    </message>
    <message>
        <source>Страница не прочитана: %1</source>
        <translation>The page was not read: %1</translation>
    </message>
    <message>
        <source>Строк: %1, тегов: %2</source>
        <translation>Lines: %1, tags: %2</translation>
    </message>
    <message>
        <source>Удалено пустых пар: %1</source>
        <translation>Empty pairs removed: %1</translation>
    </message>
    <message>
        <source>Страница сохранена без резервной копии: %1</source>
        <translation>The page was saved without a backup: %1</translation>
    </message>
    <message>
        <source>Сначала введите имя файла страницы</source>
        <translation>Type the page&apos;s file name first</translation>
    </message>
    <message>
        <source>Выделите в списке теги, которые нужно удалить</source>
        <translation>Select the tags to delete in the list</translation>
    </message>
    <message>
        <source>Изменений нет: сохранять нечего</source>
        <translation>No changes: nothing to save</translation>
    </message>
    <message>
        <source>Сначала проанализируйте страницу, в которой есть теги</source>
        <translation>Analyse a page that has tags first</translation>
    </message>
    <message>
        <source>С начала анализа не сделано ни одного шага</source>
        <translation>No step has been done since the analysis</translation>
    </message>
    <message>
        <source>Строки страницы кончаются на LF: она прочитана как одна строка</source>
        <translation>The page&apos;s lines end in LF: it was read as one line</translation>
    </message>
    <message>
        <source>правка текста вручную</source>
        <translation>text edited by hand</translation>
    </message>
    <message>
        <source>замена текста с переводом строки</source>
        <translation>a replacement holding a line break</translation>
    </message>
    <message>
        <source>Этих шагов в рецепте не будет: %1.
Сохранить остальные шаги?</source>
        <translation>These steps will not be in the recipe: %1.
Save the other steps?</translation>
    </message>
    <message>
        <source>Сохранить шаги как рецепт</source>
        <translation>Save steps as recipe</translation>
    </message>
    <message>
        <source>Рецепты (*.recipe);;Все файлы (*)</source>
        <translation>Recipes (*.recipe);;All files (*)</translation>
    </message>
    <message>
        <source>Рецепт сохранён: %1</source>
        <translation>Recipe saved: %1</translation>
    </message>
    <message>
        <source>Открытая страница изменена на диске; перед сохранением будет вопрос</source>
        <translation>The open page changed on disk; saving will ask first</translation>
    </message>
    <message>
        <source>Концы строк:</source>
        <translation>Line ends:</translation>
    </message>
    <message>
        <source>CR (CR LF)</source>
        <translation>CR (CR LF)</translation>
    </message>
    <message>
        <source>LF</source>
        <translation>LF</translation>
    </message>
    <message>
        <source>Где кончаются строки страницы: CR — классическое правило (LF после CR входит в конец строки), LF — по LF, Авто — LF для страницы без единого CR</source>
        <translation>Where the page&apos;s lines end: CR is the classic rule (an LF after a CR belongs to the line end), LF ends lines at LF, Auto is LF for a page without a single CR</translation>
    </message>
    <message>
        <source>Читать по LF</source>
        <translation>Read by LF</translation>
    </message>
    <message>
        <source>Перекодировать в UTF-8</source>
        <translation>Convert to UTF-8</translation>
    </message>
    <message>
        <source>байт 0x%1 не обозначает никакого знака в %2</source>
        <translation>the byte 0x%1 stands for no character in %2</translation>
    </message>
    <message>
        <source>байт 0x%1 не входит в знак UTF-8</source>
        <translation>the byte 0x%1 is not part of a UTF-8 character</translation>
    </message>
    <message>
        <source>знак U+%1 не записать в %2</source>
        <translation>the character U+%1 cannot be written in %2</translation>
    </message>
    <message>
        <source>страница объявляет кодировку, которой здесь нет</source>
        <translation>the page declares an encoding this program does not know</translation>
    </message>
    <message>
        <source>страница объявляет %1, но её байты уже в UTF-8</source>
        <translation>the page declares %1, but its bytes are UTF-8 already</translation>
    </message>
    <message>
        <source>страница не объявляет кодировку и записана не в UTF-8</source>
        <translation>the page declares no encoding and is not written in UTF-8</translation>
    </message>
    <message>
        <source>из %1</source>
        <translation>from %1</translation>
    </message>
    <message>
        <source>из %1, выбранной в списке «Кодировка»</source>
        <translation>from %1, chosen in the “Encoding” box</translation>
    </message>
    <message>
        <source>Страница не перекодирована: %1.
Выберите её кодировку в списке «Кодировка» и повторите.</source>
        <translation>The page was not converted: %1.
Choose its encoding in the “Encoding” box and try again.</translation>
    </message>
    <message>
        <source>Страница не объявляет кодировку и записана не в UTF-8.
Перекодировать её из %1, как она сейчас показана?
(Другую кодировку можно выбрать в списке «Кодировка».)</source>
        <translation>The page declares no encoding and is not written in UTF-8.
Convert it from %1, as it is shown now?
(Another encoding can be chosen in the “Encoding” box.)</translation>
    </message>
    <message>
        <source>Не перекодировано: выберите кодировку страницы в списке «Кодировка»</source>
        <translation>Not converted: choose the page&apos;s encoding in the “Encoding” box</translation>
    </message>
    <message>
        <source>из %1, как страница была показана</source>
        <translation>from %1, as the page was shown</translation>
    </message>
    <message>
        <source>перекодирование в UTF-8</source>
        <translation>conversion to UTF-8</translation>
    </message>
    <message>
        <source>Страница не перекодирована: строка %1, столбец %2: %3.</source>
        <translation>The page was not converted: line %1, column %2: %3.</translation>
    </message>
    <message>
        <source>Не перекодировано: строка %1, столбец %2</source>
        <translation>Not converted: line %1, column %2</translation>
    </message>
    <message>
        <source>Страница уже в UTF-8: менять нечего</source>
        <translation>The page is in UTF-8 already: nothing to change</translation>
    </message>
    <message>
        <source>Перекодировано в UTF-8 %1; что изменится — F7</source>
        <translation>Converted to UTF-8 %1; what will change: F7</translation>
    </message>
    <message>
        <source>Сначала проанализируйте страницу</source>
        <translation>Analyse a page first</translation>
    </message>
    <message>
        <source>Перевести байты страницы в UTF-8; объявление кодировки страницы станет utf-8. Что изменится — F7, отменить — Ctrl+Z</source>
        <translation>Convert the page&apos;s bytes to UTF-8; the page&apos;s encoding declaration becomes utf-8. What will change: F7, undo: Ctrl+Z</translation>
    </message>
    <message>
        <source>Нет открытой страницы: сначала проанализируйте её (F5)</source>
        <translation>No page is open: analyse one first (F5)</translation>
    </message>
    <message>
        <source>Сохранено: %1 (строк: %2)</source>
        <translation>Saved: %1 (%2 lines)</translation>
    </message>
    <message>
        <source>Нет открытой страницы: сохранять нечего</source>
        <translation>No page is open: nothing to save</translation>
    </message>
    <message>
        <source>Не найден веб-браузер: копия для просмотра не показана</source>
        <translation>No web browser found: the preview copy is not shown</translation>
    </message>
    <message>
        <source>Не найден веб-браузер, чтобы показать копию для просмотра:
%1

Установите браузер или назначьте браузер по умолчанию, например командой
xdg-settings set default-web-browser firefox-esr.desktop
или переменной окружения BROWSER.</source>
        <translation>No web browser was found to show the preview copy:
%1

Install a browser or choose the default one, for example with
xdg-settings set default-web-browser firefox-esr.desktop
or with the BROWSER environment variable.</translation>
    </message>
    <message>
        <source>Копия для просмотра передана браузеру %1: %2</source>
        <translation>The preview copy was handed to the browser %1: %2</translation>
    </message>
    <message>
        <source>Очистить разметку офиса</source>
        <translation>Clean office markup</translation>
    </message>
    <message>
        <source>Теги страницы как их читает HTML</source>
        <translation>The page&apos;s tags as HTML reads them</translation>
    </message>
    <message>
        <source>Атрибуты страницы</source>
        <translation>The page&apos;s attributes</translation>
    </message>
    <message>
        <source>Только имена</source>
        <translation>Names only</translation>
    </message>
    <message>
        <source>Показывать атрибуты без значений</source>
        <translation>Show the attributes without their values</translation>
    </message>
    <message>
        <source>Снять выделенные теги</source>
        <translation>Unwrap selected tags</translation>
    </message>
    <message>
        <source>Удалить выделенные атрибуты</source>
        <translation>Delete selected attributes</translation>
    </message>
    <message>
        <source>Теги</source>
        <translation>Tags</translation>
    </message>
    <message>
        <source>Теги (HTML)</source>
        <translation>Tags (HTML)</translation>
    </message>
    <message>
        <source>Атрибуты</source>
        <translation>Attributes</translation>
    </message>
    <message>
        <source>Теги, как их видит классический список: строки от &lt; до &gt;</source>
        <translation>Tags as the classic list sees them: text from &lt; to &gt;</translation>
    </message>
    <message>
        <source>Элементы по именам, как их читает HTML, через строки тоже</source>
        <translation>Elements by name as HTML reads them, across lines too</translation>
    </message>
    <message>
        <source>Атрибуты открывающих тегов с их значениями</source>
        <translation>The attributes of start tags with their values</translation>
    </message>
    <message>
        <source>Снять выделенные теги (Del в списке)</source>
        <translation>Unwrap selected tags (Del in the list)</translation>
    </message>
    <message>
        <source>Удалить выделенные атрибуты (Del в списке)</source>
        <translation>Delete selected attributes (Del in the list)</translation>
    </message>
    <message>
        <source>Очистить разметку офиса: рецепт office.recipe, сначала показав изменения</source>
        <translation>Clean office markup: the office.recipe recipe, with the changes shown first</translation>
    </message>
    <message>
        <source>Имён тегов: %1</source>
        <translation>Tag names: %1</translation>
    </message>
    <message>
        <source>Атрибутов: %1</source>
        <translation>Attributes: %1</translation>
    </message>
    <message>
        <source>Ничего не изменилось</source>
        <translation>Nothing changed</translation>
    </message>
    <message>
        <source>Убрано: %1</source>
        <translation>Removed: %1</translation>
    </message>
    <message>
        <source>снятие тегов</source>
        <translation>unwrapping tags</translation>
    </message>
    <message>
        <source>удаление атрибутов</source>
        <translation>deleting attributes</translation>
    </message>
    <message>
        <source>Рецепт разметки офиса не прочитан: %1</source>
        <translation>The office markup recipe could not be read: %1</translation>
    </message>
    <message>
        <source>очистка разметки офиса</source>
        <translation>cleaning office markup</translation>
    </message>
    <message>
        <source>Рецепт разметки офиса не найден</source>
        <translation>The office markup recipe was not found</translation>
    </message>
    <message>
        <source>Разметка офиса очищена; рецепт: %1</source>
        <translation>Office markup cleaned; recipe: %1</translation>
    </message>
    <message>
        <source>встроенный в программу</source>
        <translation>the one built into the program</translation>
    </message>
    <message>
        <source>Выделите в списке теги, которые нужно снять</source>
        <translation>Select the tags to unwrap in the list</translation>
    </message>
    <message>
        <source>Выделите в списке атрибуты, которые нужно удалить</source>
        <translation>Select the attributes to delete in the list</translation>
    </message>
    <message>
        <source>Сначала проанализируйте страницу (F5)</source>
        <translation>Analyse a page first (F5)</translation>
    </message>
    <message>
        <source>Читать с пустыми строками</source>
        <translation>Read with blank lines</translation>
    </message>
    <message>
        <source>Пустые строки страницы остаются строками документа, как --keep-blank</source>
        <translation>The page&apos;s blank lines stay lines of the document, as with --keep-blank</translation>
    </message>
    <message>
        <source>Рецепт сохраняет пустые строки, а страница прочитана без них</source>
        <translation>The recipe keeps blank lines, but the page was read without them</translation>
    </message>
    <message>
        <source>шаг с переводом строки в образце</source>
        <translation>a step whose pattern holds a line break</translation>
    </message>
</context>
<context>
    <name>tarmelin::ui::MarkupLists</name>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Страница не изменится: в ней нечего убирать</source>
        <translation>The page will not change: there is nothing to clean in it</translation>
    </message>
    <message>
        <source> (после команды)</source>
        <translation> (after the command)</translation>
    </message>
</context>
<context>
    <name>tarmelin::ui::RecipeDialog</name>
    <message>
        <source>Сохранить…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Сохранить шаги как рецепт</source>
        <translation>Save steps as recipe</translation>
    </message>
    <message>
        <source>Так шаги будут записаны в рецепт, по строке на шаг. Снимите отметку со строки, чтобы её не было в рецепте; двойной щелчок или F2 — правка шаблона.</source>
        <translation>This is how the steps will be written to the recipe, one line a step. Uncheck a line to leave it out of the recipe; double-click or F2 edits its pattern.</translation>
    </message>
    <message>
        <source>Строки рецепта</source>
        <translation>Recipe lines</translation>
    </message>
    <message>
        <source>Строку %1 нельзя записать в кодировке страницы</source>
        <translation>Line %1 cannot be written in the page&apos;s encoding</translation>
    </message>
    <message>
        <source>Не отмечено ни одной строки: рецепт был бы пуст</source>
        <translation>No line is checked: the recipe would be empty</translation>
    </message>
    <message>
        <source>рецепт</source>
        <translation>recipe</translation>
    </message>
    <message>
        <source>Рецепт не читается: %1</source>
        <translation>The recipe does not read: %1</translation>
    </message>
</context>
<context>
    <name>tarmelin::ui::ReplaceDialog</name>
    <message>
        <source>Выберите тег</source>
        <translation>Choose a tag</translation>
    </message>
    <message>
        <source>Возможна только произвольная замена</source>
        <translation>Only a free replacement is possible</translation>
    </message>
    <message>
        <source>Выберите начало тега</source>
        <translation>Choose the start of the tag</translation>
    </message>
    <message>
        <source>Выберите тег из списка или введите с клавиатуры</source>
        <translation>Choose a tag from the list or type it</translation>
    </message>
    <message>
        <source>Выберите окончание тега</source>
        <translation>Choose the end of the tag</translation>
    </message>
    <message>
        <source>Выбраны все части тега</source>
        <translation>All parts of the tag are chosen</translation>
    </message>
    <message>
        <source>Замена тегов</source>
        <translation>Replace tags</translation>
    </message>
    <message>
        <source>Выбрать</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Просмотр результата</source>
        <translation>Preview the result</translation>
    </message>
    <message>
        <source>Просмотр текста</source>
        <translation>View the text</translation>
    </message>
    <message>
        <source>Замена элемента тега</source>
        <translation>Replace an element of a tag</translation>
    </message>
    <message>
        <source>Замена полного тега</source>
        <translation>Replace a whole tag</translation>
    </message>
    <message>
        <source>Произвольная замена</source>
        <translation>Free replacement</translation>
    </message>
    <message>
        <source>Найти</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Заменить</source>
        <translation>Replace with</translation>
    </message>
    <message>
        <source>Начало тега</source>
        <translation>Start of the tag</translation>
    </message>
    <message>
        <source>Окончание тега</source>
        <translation>End of the tag</translation>
    </message>
    <message>
        <source>Произвести замену</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>Сохранить изменения и выйти</source>
        <translation>Save the changes and leave</translation>
    </message>
    <message>
        <source>Выход без сохранения изменений</source>
        <translation>Leave without saving the changes</translation>
    </message>
    <message>
        <source>Возможно тег не является состовным</source>
        <translation>The tag may not be a compound one</translation>
    </message>
    <message>
        <source>Заполните поле - &lt;найти&gt;</source>
        <translation>Fill in the field &lt;find&gt;</translation>
    </message>
    <message>
        <source>Заполните поля - &lt;начало тега&gt; и &lt;окончание тега&gt;</source>
        <translation>Fill in the fields &lt;start of the tag&gt; and &lt;end of the tag&gt;</translation>
    </message>
    <message>
        <source>Замены выполнены, но не сохранены.
Передать изменения в документ?</source>
        <translation>The replacements are done but not saved.
Pass the changes on to the document?</translation>
    </message>
    <message>
        <source>Заменено: %1</source>
        <translation>Replaced: %1</translation>
    </message>
    <message>
        <source>Заменено тегов: %1</source>
        <translation>Tags replaced: %1</translation>
    </message>
</context>
<context>
    <name>tarmelin::ui::TextCodec</name>
    <message>
        <source> и другие</source>
        <translation> and others</translation>
    </message>
    <message>
        <source>Кодировка страницы (%1) не может сохранить символы: %2. Текст не принят; уберите или замените эти символы.</source>
        <translation>The page’s encoding (%1) cannot hold the characters: %2. The text is not taken; remove or replace these characters.</translation>
    </message>
</context>
<context>
    <name>tarmelin::ui::TextViewer</name>
    <message>
        <source>Просмотр текста</source>
        <translation>View the text</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Сохранить изменения</source>
        <translation>Save changes</translation>
    </message>
    <message>
        <source>Включить обрыв текста</source>
        <translation>Wrap the text</translation>
    </message>
    <message>
        <source>«%1» в тексте не найден</source>
        <translation>“%1” is not found in the text</translation>
    </message>
    <message>
        <source>Других вхождений «%1» нет</source>
        <translation>There are no other occurrences of “%1”</translation>
    </message>
    <message>
        <source>Дальше «%1» нет, поиск продолжен с начала текста</source>
        <translation>No “%1” further on; the search goes on from the start of the text</translation>
    </message>
    <message>
        <source>Текст изменён. Принять изменения?</source>
        <translation>The text has been changed. Take the changes?</translation>
    </message>
    <message>
        <source>«%1»: строка %2</source>
        <translation>“%1”: line %2</translation>
    </message>
    <message>
        <source>Найти в тексте (Ctrl+F)</source>
        <translation>Find in the text (Ctrl+F)</translation>
    </message>
    <message>
        <source>Поиск в тексте, как он показан, без учёта регистра: Enter или F3 — следующее, Shift+F3 — предыдущее; после последнего поиск идёт с начала. Если окно открыто на теге из списка, F3 ищет этот тег, пока здесь не введён другой текст</source>
        <translation>Finds text as it is shown, in either letter case: Enter or F3 for the next, Shift+F3 for the previous; past the last one the search starts over. When the viewer was opened on a tag of the list, F3 looks for that tag until other text is typed here</translation>
    </message>
    <message>
        <source>Введите текст для поиска (Ctrl+F)</source>
        <translation>Type the text to find (Ctrl+F)</translation>
    </message>
    <message>
        <source>«%1» в тексте не найдено</source>
        <translation>“%1” is not in the text</translation>
    </message>
    <message>
        <source>Изменения приняты: они перейдут в документ, когда окно закроется</source>
        <translation>Changes taken: they go into the document when the viewer closes</translation>
    </message>
    <message>
        <source>«%1»: строка %2 (единственное)</source>
        <translation>“%1”: line %2 (the only one)</translation>
    </message>
    <message>
        <source>«%1»: строка %2 (снова с конца)</source>
        <translation>“%1”: line %2 (again from the end)</translation>
    </message>
    <message>
        <source>«%1»: строка %2 (снова с начала)</source>
        <translation>“%1”: line %2 (again from the top)</translation>
    </message>
    <message>
        <source>Изменения приняты</source>
        <translation>Changes taken</translation>
    </message>
</context>
</TS>
