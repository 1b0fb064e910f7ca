// The note editor page.
//
// One content-editable area, "content1", holds the note. The native editor drives the page
// through the global KE object and the global functions status, reload, saveNote,
// addCheckListEventHandler and addAttachEventHandler (see the README beside this file), and
// hears back through the web channel object "NoteEditer", of which the page calls only
// initEditFinish and openAttachHandler_.
//
// Note HTML is untrusted and lives in this same document. The page's policy keeps it from running
// script; this file also keeps it from changing what our code means: a note's
// <img name="execCommand"> or <form name="body"> would otherwise shadow document.execCommand or
// document.body. So every DOM operation on the document, and every walk over note nodes, goes
// through references taken here, before any note is loaded.
'use strict';

(function () {
    // A note may frame this page; a framed copy stays inert and never talks to the native side.
    if (window.top !== window) {
        return;
    }

    const AREA_ID = 'content1';
    const doc = document;
    const body = doc.body;
    const root = doc.documentElement;

    const onDocument = (method) => (...args) => method.apply(doc, args);
    const getById = onDocument(Document.prototype.getElementById);
    const createElement = onDocument(Document.prototype.createElement);
    const createRange = onDocument(Document.prototype.createRange);
    const execCommand = onDocument(Document.prototype.execCommand);
    const queryCommandState = onDocument(Document.prototype.queryCommandState);
    const queryCommandValue = onDocument(Document.prototype.queryCommandValue);
    const queryCommandEnabled = onDocument(Document.prototype.queryCommandEnabled);

    // Accessors read straight from the prototypes: a <form> in a note answers form.parentNode
    // or form.nodeType with its own controls of that name.
    const getter = (proto, name) => Object.getOwnPropertyDescriptor(proto, name).get;
    const parentNodeOf = getter(Node.prototype, 'parentNode');
    const nodeTypeOf = getter(Node.prototype, 'nodeType');
    const childNodesOf = getter(Node.prototype, 'childNodes');
    const nodeContains = Node.prototype.contains;
    const elementGetAttribute = Element.prototype.getAttribute;

    let area = getById(AREA_ID);
    let readOnly = false;
    let bridge = null;

    // Link addresses that would run script or smuggle a document are never written into a note.
    const SCRIPT_URL = /^[\s\u0000-\u001f]*(javascript|vbscript|data):/i;

    function inArea(node) {
        return node !== null && node !== undefined && nodeContains.call(area, node);
    }

    // The selection's range when it lies in the note, else null.
    function rangeInArea() {
        const selection = window.getSelection();
        if (!selection || selection.rangeCount === 0) {
            return null;
        }
        const range = selection.getRangeAt(0);
        return inArea(range.commonAncestorContainer) ? range : null;
    }

    // Leaves a selection inside the note alone; otherwise puts the caret at the note's end.
    function ensureCaretInArea() {
        if (rangeInArea()) {
            return;
        }
        const range = createRange();
        range.selectNodeContents(area);
        range.collapse(false);
        const selection = window.getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
    }

    // The element whose style the caret (or the start of the selection) shows.
    function caretElement() {
        const range = rangeInArea();
        if (!range) {
            return area;
        }
        let node = range.startContainer;
        if (nodeTypeOf.call(node) === Node.ELEMENT_NODE && !range.collapsed) {
            const child = childNodesOf.call(node)[range.startOffset];
            if (child) {
                node = child;
            }
        }
        if (nodeTypeOf.call(node) !== Node.ELEMENT_NODE) {
            node = parentNodeOf.call(node);
        }
        return inArea(node) ? node : area;
    }

    // "rgb(r, g, b)" for any computed colour, dropping the alpha channel.
    function rgbText(colour) {
        const m = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)/.exec(colour);
        if (!m) {
            return colour;
        }
        return `rgb(${Math.round(m[1])}, ${Math.round(m[2])}, ${Math.round(m[3])})`;
    }

    function isTransparent(colour) {
        if (colour === 'transparent') {
            return true;
        }
        const m = /^rgba\([^)]*[\s,]([\d.]+)\s*\)$/.exec(colour);
        return m !== null && Number(m[1]) === 0;
    }

    // The background the text at the element is actually painted on.
    function visibleBackground(element) {
        for (let node = element; node && nodeTypeOf.call(node) === Node.ELEMENT_NODE;
            node = parentNodeOf.call(node)) {
            const colour = getComputedStyle(node).backgroundColor;
            if (!isTransparent(colour)) {
                return colour;
            }
        }
        return 'rgb(255, 255, 255)';
    }

    function hasUnderline(element) {
        for (let node = element; node && node !== root; node = parentNodeOf.call(node)) {
            if (getComputedStyle(node).textDecorationLine.includes('underline')) {
                return true;
            }
        }
        return false;
    }

    function alignmentOf(style) {
        const rtl = style.direction === 'rtl';
        switch (style.textAlign) {
        case 'center':
        case '-webkit-center':
            return 'center';
        case 'right':
        case '-webkit-right':
            return 'right';
        case 'justify':
            return 'full';
        case 'end':
            return rtl ? 'left' : 'right';
        case 'start':
            return rtl ? 'right' : 'left';
        default:
            return 'left';
        }
    }

    // The formatting at the caret as eleven fields joined by "--":
    // font size, font family, bold, italic, underline, text colour, background colour,
    // aligned left, centred, aligned right, justified.
    // While the note can be edited, bold, italic and underline come from the editing commands,
    // so a style chosen at a collapsed caret shows before anything is typed.
    function status() {
        const element = caretElement();
        const style = getComputedStyle(element);
        const editing = !readOnly && rangeInArea() !== null && queryCommandEnabled('bold');
        const bold = editing ? queryCommandState('bold') : Number(style.fontWeight) >= 600;
        const italic = editing ? queryCommandState('italic') : style.fontStyle !== 'normal';
        const underline = editing ? queryCommandState('underline') : hasUnderline(element);
        const align = alignmentOf(style);
        const fields = [
            style.fontSize,
            style.fontFamily,
            bold,
            italic,
            underline,
            rgbText(style.color),
            rgbText(visibleBackground(element)),
            align === 'left',
            align === 'center',
            align === 'right',
            align === 'full',
        ];
        // A field never carries the separator itself.
        return fields.map((field) => String(field).replace(/-{2,}/g, '-')).join('--');
    }

    // Replaces the note. The area is a fresh element each time, so the undo history of the
    // previous note cannot reach into this one.
    function reload(html) {
        const fresh = area.cloneNode(false);
        fresh.innerHTML = typeof html === 'string' ? html : '';
        area.replaceWith(fresh);
        area = fresh;
        window.scrollTo(0, 0);
        window.dispatchEvent(new Event('ke-reload'));
        return 'ok';
    }

    function saveNote() {
        return area.innerHTML;
    }

    function checkBoxes() {
        return Array.from(area.querySelectorAll('input[type="checkbox"]'));
    }

    function attachElements() {
        return Array.from(area.querySelectorAll('[data-attach-index]'));
    }

    // The handlers are delegated from the document, so they already cover every box, including
    // boxes inserted or pasted later. This brings each box's shown state in line with the
    // "checked" attribute the note is saved with, and answers how many boxes there are.
    function addCheckListEventHandler() {
        const boxes = checkBoxes();
        for (const box of boxes) {
            box.checked = box.hasAttribute('checked');
        }
        return boxes.length;
    }

    // Attachment elements are handled by delegation too; answers how many the note holds.
    function addAttachEventHandler() {
        return attachElements().length;
    }

    function isCheckBox(target) {
        return target instanceof HTMLInputElement && target.type === 'checkbox' && inArea(target);
    }

    function onClick(event) {
        if (isCheckBox(event.target) && readOnly) {
            event.preventDefault();
        }
    }

    // A ticked box is saved with its "checked" attribute; the property alone is not serialised.
    function onChange(event) {
        const box = event.target;
        if (!isCheckBox(box)) {
            return;
        }
        if (box.checked) {
            box.setAttribute('checked', 'checked');
        } else {
            box.removeAttribute('checked');
        }
    }

    // Double-clicking an attachment element opens the attachment the native side registered
    // under its index.
    function onDoubleClick(event) {
        for (let node = event.target; inArea(node) && node !== area; node = parentNodeOf.call(node)) {
            if (nodeTypeOf.call(node) !== Node.ELEMENT_NODE) {
                continue;
            }
            const index = elementGetAttribute.call(node, 'data-attach-index');
            if (index === null) {
                continue;
            }
            if (/^\d{1,9}$/.test(index) && bridge) {
                event.preventDefault();
                bridge.openAttachHandler_(Number(index));
            }
            return;
        }
    }

    // The native side calls execCommand on this object as if it were the editing document.
    const editingDocument = Object.freeze({
        execCommand(command, showUi, value) {
            const name = String(command);
            if (readOnly || !rangeInArea()) {
                return false;
            }
            if (name.toLowerCase() === 'createlink' && SCRIPT_URL.test(String(value))) {
                return false;
            }
            return execCommand(name, false, value === undefined ? null : value);
        },
        queryCommandState: (command) => queryCommandState(String(command)),
        queryCommandValue: (command) => queryCommandValue(String(command)),
        queryCommandEnabled: (command) => queryCommandEnabled(String(command)),
    });

    const BLOCKS = 'p, div, li, h1, h2, h3, h4, h5, h6, blockquote, pre, td, th';
    const elementQueryAll = Element.prototype.querySelectorAll;
    const queryAll = (element, selector) => Array.from(elementQueryAll.call(element, selector));
    // Only these properties, and only values CSS takes for them.
    function styleAccepted(name, value) {
        if (!['font-size', 'line-height', 'font-family'].includes(name)) {
            return false;
        }
        const probe = createElement('span');
        probe.style.setProperty(name, value);
        return probe.style.getPropertyValue(name) !== '';
    }

    const KE = Object.freeze({
        g: Object.freeze({[AREA_ID]: Object.freeze({iframeDoc: editingDocument})}),
        // Plug-ins register here (advtable.js).
        plugin: {},

        readonly(id, flag) {
            if (id !== AREA_ID) {
                return false;
            }
            readOnly = flag === true || flag === 'true';
            area.contentEditable = readOnly ? 'false' : 'true';
            body.classList.toggle('ke-readonly', readOnly);
            return readOnly;
        },

        isReadonly(id) {
            return id === AREA_ID ? readOnly : true;
        },

        // Inserts an HTML fragment at the caret, or at the note's end when the caret is
        // elsewhere, as one undoable step.
        insertHtml(id, html) {
            if (id !== AREA_ID || readOnly || typeof html !== 'string') {
                return false;
            }
            ensureCaretInArea();
            return execCommand('insertHTML', false, html);
        },

        // Sets a text style on the selection: the family and size on its text, the line height
        // on its paragraphs. False without a selection in the note or for a value CSS refuses.
        applyStyle(id, property, value) {
            const name = String(property);
            const text = String(value);
            if (id !== AREA_ID || readOnly || !styleAccepted(name, text)) {
                return false;
            }
            const range = rangeInArea();
            if (!range || range.collapsed) {
                return false;
            }
            if (name === 'font-family') {
                return execCommand('fontName', false, text);
            }
            if (name === 'font-size') {
                // The browser marks the text with size 7; those marks then take the exact size.
                const marked = 'font[size="7"]';
                const before = new Set(queryAll(area, marked));
                execCommand('styleWithCSS', false, false);
                if (!execCommand('fontSize', false, '7')) {
                    return false;
                }
                for (const font of queryAll(area, marked)) {
                    if (!before.has(font)) {
                        font.removeAttribute('size');
                        font.style.setProperty('font-size', text);
                    }
                }
                return true;
            }
            let blocks = queryAll(area, BLOCKS).filter((block) => range.intersectsNode(block));
            if (blocks.length === 0) {
                execCommand('formatBlock', false, 'p');
                const again = rangeInArea();
                blocks = again ? queryAll(area, BLOCKS).filter((block) => again.intersectsNode(block)) : [];
            }
            for (const block of blocks) {
                block.style.setProperty('line-height', text);
            }
            return blocks.length > 0;
        },

        selectedHtml(id) {
            const range = id === AREA_ID ? rangeInArea() : null;
            if (!range || range.collapsed) {
                return '';
            }
            const holder = createElement('div');
            holder.appendChild(range.cloneContents());
            return holder.innerHTML;
        },
    });

    const globals = {KE, status, reload, saveNote, addCheckListEventHandler, addAttachEventHandler};
    for (const [name, value] of Object.entries(globals)) {
        Object.defineProperty(window, name, {value, enumerable: true});
    }

    execCommand('defaultParagraphSeparator', false, 'p');
    doc.addEventListener('click', onClick, true);
    doc.addEventListener('change', onChange, true);
    doc.addEventListener('dblclick', onDoubleClick, true);

    // Tells the native side that the page is ready, once every script of the page has run.
    function connectBridge() {
        const transport = window.qt && window.qt.webChannelTransport;
        if (!transport || typeof window.QWebChannel !== 'function') {
            return;
        }
        new window.QWebChannel(transport, (channel) => {
            bridge = channel.objects.NoteEditer || null;
            if (bridge && typeof bridge.initEditFinish === 'function') {
                bridge.initEditFinish();
            }
        });
    }

    if (doc.readyState === 'loading') {
        doc.addEventListener('DOMContentLoaded', connectBridge);
    } else {
        connectBridge();
    }
})();
