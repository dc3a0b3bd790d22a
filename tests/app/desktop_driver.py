"""Drives the running Quillstone window through the accessibility bus.

Run with /usr/bin/python3 (it has pyatspi). Every wait is bounded; a step
that does not happen in time fails with the step's name.

  desktop_driver.py first <shots dir> <mcp program> <save dir>
                                                    empty start to open-citation,
                                                    the guide and a saved certificate
  desktop_driver.py again                           a second start lists the vault
  desktop_driver.py mount                           starts loading the sample contracts
"""

import json
import os
import re
import subprocess
import sys
import time

import pyatspi

SAMPLE_BUTTON = "Montar Expedientes Muestra"
GUIDE_BUTTON = "Gu\u00eda"
GUIDE_SHEET = "Gu\u00eda Operativa \u00b7 Quillstone"
EXPORT_BUTTON = "Exportar Certificado PDF"
EVIDENCE_SHEET = "Certificado de Evidencia Documental"
SAMPLE_VAULT = "Contratos Infraestructura 2026"
QUERY = "confidencialidad"


def fail(message):
    print("FAIL: " + message, file=sys.stderr, flush=True)
    sys.exit(1)


def step(message):
    print("step: " + message, flush=True)


def wait_for(what, probe, timeout=60.0, interval=0.25):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            value = probe()
        except Exception:  # the tree changes under us while the window rebuilds
            value = None
        if value:
            return value
        time.sleep(interval)
    fail("timed out waiting for " + what)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Quillstone":
            return app
    return None


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find_all(predicate):
    app = application()
    if app is None:
        return []
    found = []
    for node in walk(app):
        try:
            if predicate(node):
                found.append(node)
        except Exception:
            pass
    return found


def role(node):
    return node.getRoleName()


def is_showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def buttons_named(name):
    return find_all(lambda n: role(n) == "push button" and n.name == name and is_showing(n))


def label_described(description):
    found = find_all(lambda n: n.description == description and is_showing(n))
    return found[0] if found else None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=True)


def amber_pixels(path, box):
    """Counts the pixels of the amber highlight (fill over white paper) in box."""
    x, y, w, h = box
    ppm = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "ppm:-"],
                         check=True, capture_output=True).stdout
    # P6 header: magic, width, height, maxval, each followed by white space.
    fields = []
    pos = 0
    while len(fields) < 4:
        while ppm[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not ppm[pos:pos + 1].isspace():
            pos += 1
        fields.append(ppm[start:pos])
    pos += 1
    pixels = ppm[pos:]
    count = 0
    # Fill (242, 194, 48) at 0.34 over white is about (251, 234, 185).
    for i in range(0, len(pixels) - 2, 3):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        if abs(r - 251) <= 8 and abs(g - 234) <= 10 and abs(b - 185) <= 14:
            count += 1
    return count


def hit_rows():
    rows = []
    for node in find_all(lambda n: role(n) == "push button" and re.search(r" \u00b7 P\u00e1g\. \d+$", n.description or "")
                         and is_showing(n)):
        doc, page = node.description.rsplit(" \u00b7 P\u00e1g. ", 1)
        rows.append((node, doc, int(page)))
    return rows


class McpClient:
    """quillstone-mcp over standard input and output, one JSON line each way."""

    def __init__(self, program):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=sys.stderr, text=True, encoding="utf-8")
        self.next_id = 1

    def request(self, method, params):
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params}
        self.next_id += 1
        self.process.stdin.write(json.dumps(message) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            fail("quillstone-mcp closed its output")
        return json.loads(line)

    def notify(self, method):
        self.process.stdin.write(json.dumps({"jsonrpc": "2.0", "method": method}) + "\n")
        self.process.stdin.flush()

    def close(self):
        self.process.stdin.close()
        try:
            status = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("quillstone-mcp did not end after its input closed")
        if status != 0:
            fail("quillstone-mcp exited with status %d" % status)


def first_run(shots, mcp_program):
    step("the window appears")
    wait_for("the Quillstone application on the accessibility bus", application, timeout=120)

    step("empty start")
    wait_for("the empty state's sample button", lambda: buttons_named(SAMPLE_BUTTON), timeout=60)
    stats = wait_for("the corpus line", lambda: label_described("corpus-stats"))
    if stats.name != "0 expedientes vinculados":
        fail("empty start shows %r" % stats.name)
    page = wait_for("the page label", lambda: label_described("page-label"))
    if page.name != "\u2014 / \u2014":
        fail("page label before any hit reads %r" % page.name)

    step("load the sample contracts")
    press(buttons_named(SAMPLE_BUTTON)[0])
    wait_for("the sample vault's row", lambda: buttons_named(SAMPLE_VAULT), timeout=240)

    step("type a query")
    field = wait_for("the search field",
                     lambda: (find_all(lambda n: role(n) == "text" and n.name == "Buscar") or [None])[0])
    field.queryEditableText().setTextContents(QUERY)
    wait_for("the typed query in the field",
             lambda: field.queryText().getText(0, -1) == QUERY, timeout=20)
    rows = wait_for("hit rows for the query", hit_rows, timeout=60)
    step("%d hits" % len(rows))

    step("press a hit")
    # A hit other than the first, so the selection visibly moves.
    chosen = rows[1] if len(rows) > 1 else rows[0]
    node, doc, page_number = chosen
    press(node)
    wait_for("the page label naming the hit's page",
             lambda: (label_described("page-label").name or "").startswith("P\u00e1g. %d de " % page_number),
             timeout=30)
    title = wait_for("the viewer title", lambda: label_described("viewer-document"))
    if title.name != doc:
        fail("viewer shows %r, the hit was in %r" % (title.name, doc))

    step("the amber highlight shows in the stage")
    viewer_panel = wait_for("the previous-citation button", lambda: buttons_named("Cita anterior"))[0]
    panel_x = viewer_panel.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).x
    shot = os.path.join(shots, "e2e-hit.png")
    found = 0
    deadline = time.time() + 30
    while time.time() < deadline:
        screenshot(shot)
        # The stage: right of the console, below the viewer header.
        found = amber_pixels(shot, (max(panel_x - 400, 0), 120, 1000, 760))
        if found > 150:
            break
        time.sleep(0.5)
    if found <= 150:
        fail("no amber highlight in %s (%d pixels)" % (shot, found))
    step("%d amber pixels" % found)

    step("quillstone-mcp asks to open another citation")
    others = [(d, p) for (_, d, p) in hit_rows() if (d, p) != (doc, page_number)]
    if not others:
        fail("the query gave only one citation")
    target_doc, target_page = next(((d, p) for (d, p) in others if p != page_number), others[0])
    client = McpClient(mcp_program)
    init = client.request("initialize", {"protocolVersion": "2024-11-05", "capabilities": {},
                                         "clientInfo": {"name": "desktop-driver", "version": "1"}})
    if "result" not in init:
        fail("initialize: %r" % init)
    client.notify("notifications/initialized")
    answer = client.request("tools/call", {"name": "open_verified_citation",
                                           "arguments": {"doc": target_doc, "page": target_page}})
    text = answer.get("result", {}).get("content", [{}])[0].get("text", "")
    if answer.get("result", {}).get("isError") or '"dispatched":true' not in text.replace(" ", ""):
        fail("open_verified_citation: %r" % answer)
    client.close()
    wait_for("the page label following the open-citation request",
             lambda: (label_described("page-label").name or "").startswith("P\u00e1g. %d de " % target_page)
             and label_described("viewer-document").name == target_doc,
             timeout=30)
    screenshot(os.path.join(shots, "e2e-opened.png"))
    step("opened %s page %d" % (target_doc, target_page))


def windows_named(name):
    return find_all(lambda n: role(n) in ("dialog", "frame", "window") and n.name == name and is_showing(n))


def inside(node, predicate):
    found = []
    for child in walk(node):
        try:
            if predicate(child):
                found.append(child)
        except Exception:
            pass
    return found


def button_in(node, name):
    found = inside(node, lambda n: role(n) == "push button" and n.name == name and is_showing(n))
    return found[0] if found else None


def guide_and_certificate(shots, save_dir):
    step("open the operations guide")
    press(wait_for("the guide button", lambda: buttons_named(GUIDE_BUTTON))[0])
    guide = wait_for("the guide sheet", lambda: (windows_named(GUIDE_SHEET) or [None])[0], timeout=30)
    for title in ("1. B\u00f3veda Protegida", "2. B\u00fasqueda por Cl\u00e1usulas", "3. Certificado PDF"):
        wait_for("the step card " + title,
                 lambda: inside(guide, lambda n: n.name == title and is_showing(n)), timeout=10)
    screenshot(os.path.join(shots, "e2e-guide.png"))
    press(wait_for("the guide's close button", lambda: button_in(guide, "Cerrar"), timeout=10))
    wait_for("the guide sheet to close", lambda: not windows_named(GUIDE_SHEET), timeout=30)

    step("export a certificate and save it as PDF")
    press(wait_for("the export button", lambda: buttons_named(EXPORT_BUTTON))[0])
    sheet = wait_for("the evidence sheet", lambda: (windows_named(EVIDENCE_SHEET) or [None])[0], timeout=60)
    screenshot(os.path.join(shots, "e2e-evidence.png"))
    press(wait_for("the Save PDF button", lambda: button_in(sheet, "Guardar PDF"), timeout=10))

    # Qt's own save dialog speaks the window's language (Spanish here).
    def save_panel():
        for node in find_all(lambda n: role(n) in ("dialog", "window") and is_showing(n)):
            if node.name not in (EVIDENCE_SHEET, GUIDE_SHEET) and button_in(node, "Guardar"):
                return node
        return None

    panel = wait_for("the save panel", save_panel, timeout=30)
    fields = inside(panel, lambda n: role(n) == "text" and is_showing(n)
                    and n.getState().contains(pyatspi.STATE_EDITABLE))
    if not fields:
        fail("the save panel has no file name field")
    named = [f for f in fields if "nombre" in (f.name or "").lower()]
    field = (named or fields)[-1]
    target = os.path.join(save_dir, "Certificado_e2e.pdf")
    field.queryEditableText().setTextContents(target)
    wait_for("the typed file name", lambda: field.queryText().getText(0, -1) == target, timeout=10)
    press(button_in(panel, "Guardar"))
    wait_for("the evidence sheet to close after saving", lambda: not windows_named(EVIDENCE_SHEET), timeout=30)
    wait_for("the saved certificate", lambda: os.path.isfile(target) and os.path.getsize(target) > 0, timeout=10)
    with open(target, "rb") as saved:
        if saved.read(5) != b"%PDF-":
            fail("the saved certificate is not a PDF")
    step("saved %s (%d bytes)" % (target, os.path.getsize(target)))


def second_run():
    wait_for("the Quillstone application on the accessibility bus", application, timeout=120)
    wait_for("the sample vault listed again", lambda: buttons_named(SAMPLE_VAULT), timeout=60)
    if buttons_named(SAMPLE_BUTTON):
        fail("the second start shows the empty state")
    step("the vault is listed again")


def start_mount():
    wait_for("the Quillstone application on the accessibility bus", application, timeout=120)
    button = wait_for("the sample button", lambda: buttons_named(SAMPLE_BUTTON), timeout=60)[0]
    press(button)
    step("sample contracts are loading")


if __name__ == "__main__":
    if sys.argv[1] == "first":
        first_run(sys.argv[2], sys.argv[3])
        guide_and_certificate(sys.argv[2], sys.argv[4])
    elif sys.argv[1] == "mount":
        start_mount()
    else:
        second_run()
