// The table dialog (advtable.html): asks for a number of rows and columns and hands them to the
// editor page that framed it.
'use strict';

(function () {
    const form = document.getElementById('advtable-form');
    const rows = document.getElementById('advtable-rows');
    const cols = document.getElementById('advtable-cols');
    const cancel = document.getElementById('advtable-cancel');

    // The answer holds only two numbers, so any parent may hear it; the editor checks that it
    // comes from the frame it opened.
    function send(message) {
        window.parent.postMessage(message, '*');
    }

    form.addEventListener('submit', (event) => {
        event.preventDefault();
        if (form.reportValidity()) {
            send({type: 'advtable-insert', rows: rows.valueAsNumber, cols: cols.valueAsNumber});
        }
    });
    cancel.addEventListener('click', () => send({type: 'advtable-cancel'}));
    document.addEventListener('keydown', (event) => {
        if (event.key === 'Escape') {
            event.preventDefault();
            send({type: 'advtable-cancel'});
        }
    });

    // The editor focuses this frame once it has loaded; the first field then takes the keys.
    function focusFirstField() {
        if (!document.activeElement || document.activeElement === document.body) {
            rows.focus();
            rows.select();
        }
    }
    window.addEventListener('focus', focusFirstField);
    focusFirstField();
})();
