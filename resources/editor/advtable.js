// Table plug-in of the editor page: KE.plugin['advtable'].click(id) opens the table dialog
// (advtable.html, in a frame over the note) and inserts a table of the chosen size where the
// caret was. The dialog answers with postMessage; only messages from the frame this plug-in
// opened are heard.
'use strict';

(function () {
    if (window.top !== window || !window.KE) {
        return;
    }

    const MAX_ROWS = 50;
    const MAX_COLS = 20;
    const doc = document;
    const body = doc.body;
    const createElement = (tag) => Document.prototype.createElement.call(doc, tag);

    // { id, backdrop, frame, range } while the dialog is open.
    let dialog = null;

    function tableHtml(rows, cols) {
        const row = '<tr>' + '<td><br></td>'.repeat(cols) + '</tr>';
        return '<table border="1" cellpadding="4" cellspacing="0"' +
            ' style="border-collapse:collapse;width:100%;"><tbody>' + row.repeat(rows) +
            '</tbody></table><p><br></p>';
    }

    function isCount(value, max) {
        return Number.isInteger(value) && value >= 1 && value <= max;
    }

    function close() {
        if (!dialog) {
            return null;
        }
        const closing = dialog;
        dialog = null;
        closing.backdrop.remove();
        doc.removeEventListener('keydown', onKeyDown, true);
        return closing;
    }

    function restoreSelection(range) {
        if (!range) {
            return;
        }
        const selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
    }

    function onMessage(event) {
        if (!dialog || event.source !== dialog.frame.contentWindow) {
            return;
        }
        const data = event.data;
        if (!data || typeof data !== 'object') {
            return;
        }
        if (data.type === 'advtable-cancel') {
            restoreSelection(close().range);
        } else if (data.type === 'advtable-insert' && isCount(data.rows, MAX_ROWS) &&
                   isCount(data.cols, MAX_COLS)) {
            const closed = close();
            restoreSelection(closed.range);
            window.KE.insertHtml(closed.id, tableHtml(data.rows, data.cols));
        }
    }

    function onKeyDown(event) {
        if (event.key === 'Escape' && dialog) {
            event.preventDefault();
            restoreSelection(close().range);
        }
    }

    function click(id) {
        if (dialog || window.KE.isReadonly(id)) {
            return false;
        }
        const selection = window.getSelection();
        const range = selection.rangeCount > 0 ? selection.getRangeAt(0).cloneRange() : null;

        const backdrop = createElement('div');
        backdrop.className = 'ke-dialog-backdrop';
        const frame = createElement('iframe');
        frame.className = 'ke-dialog-frame';
        frame.title = 'Table';
        frame.src = 'advtable.html';
        backdrop.appendChild(frame);
        backdrop.addEventListener('mousedown', (event) => {
            if (event.target === backdrop) {
                event.preventDefault();
                restoreSelection(close().range);
            }
        });
        frame.addEventListener('load', () => frame.focus());

        dialog = {id, backdrop, frame, range};
        body.appendChild(backdrop);
        doc.addEventListener('keydown', onKeyDown, true);
        return true;
    }

    window.KE.plugin.advtable = Object.freeze({click});
    window.addEventListener('message', onMessage);
    // A dialog opened for the previous note does not insert into the next one.
    window.addEventListener('ke-reload', close);
})();
