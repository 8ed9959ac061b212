# -*- coding: utf-8 -*-
# Copyright (c) 2026 the korvex-config developers
# MIT License (see LICENSE)

"""Runs korvex with --json on the managed host and reads what it prints.

What the modules rely on (korvex's machine interface):

- Every command is ``korvex COMMAND --card CARD ... --json``; results are JSON on standard
  output, and standard output holds nothing else.
- ``discover`` prints an array of devices (``mac``, ``ip``, ``mask``, ``gateway``, and
  ``shared`` when an address is held by several devices).
- ``get`` prints one object (``mac``, ``ip``, ``mask``, ``gateway``, ``firmware``).
- ``readdress`` prints one row per device: ``mac``, ``result``, ``changed`` (bool),
  ``before`` (``ip``, ``mask``, ``gateway`` as the first search found them, or null),
  ``after`` (the row's settings) and ``detail``. ``--check`` sends nothing but the search and
  gives ``would_change`` where a real run gives ``changed``.
- Errors are one JSON object on standard error, ``{"error": TEXT, "exit": N}`` (plus
  ``line`` for a plan's line).
- Exit status: 0 done, 2 bad input (nothing sent), 3 no reply / not found / a row not done,
  4 UDP port 65000 taken, 5 the device refused the login, 130 interrupted.

Older korvex printed rows with ``ip``, ``mask``, ``gateway`` beside the result in words
(``done``, ``already there``...) and no ``before``, and errors as plain text; both are read
too. With a korvex whose ``readdress`` knows no ``--check``, check mode runs a search and
works out what that korvex would do (``preview_from_search``).
"""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import csv
import io
import json
import os
import re

COMMON_ARGUMENT_SPEC = dict(
    card=dict(type='str', required=True),
    executable=dict(type='str', default='korvex'),
)

SETTINGS_KEYS = ('ip', 'mask', 'gateway')

# The results that leave (or would leave) a device as its row wants it. The others:
# not_found, no_answer, address_taken, conflict, not_sent, refused.
GOOD_RESULTS = ('changed', 'unchanged', 'would_change')

# Results as older korvex printed them.
RESULT_WORDS = {
    'done': 'changed',
    'already there': 'unchanged',
}

# How a korvex from before check mode refuses --check (nothing is sent then).
UNKNOWN_CHECK = re.compile(r"[Uu]nknown option '?-*check\b")

EXIT_MEANINGS = {
    2: 'bad input, nothing was sent',
    3: 'no reply',
    4: 'UDP port 65000 on the card is taken',
    5: 'the device refused the login',
    130: 'interrupted',
}


def result_code(text):
    """The snake-case result code for what korvex printed."""
    text = str(text or '').strip()
    return RESULT_WORDS.get(text, text.replace(' ', '_'))


def settings_of(value):
    if not isinstance(value, dict):
        return None
    return dict((key, value.get(key)) for key in SETTINGS_KEYS)


def normalize_row(raw):
    """One readdress row in the form the modules return."""
    result = result_code(raw.get('result'))
    target = raw.get('after')
    after = settings_of(target if isinstance(target, dict) else raw)
    if 'before' in raw:
        before = settings_of(raw.get('before'))
    elif result == 'unchanged':
        before = dict(after)
    else:
        before = None
    changed = raw.get('changed')
    if not isinstance(changed, bool):
        changed = result == 'changed'
    return dict(mac=raw.get('mac'), result=result, changed=changed, before=before, after=after,
                detail=raw.get('detail') or '')


def settings_text(settings, result):
    if settings is None:
        # An older korvex did not tell where a device it moved had been.
        return 'not found' if result == 'not_found' else 'unknown'
    return 'ip %s mask %s gateway %s' % tuple(settings.get(key) for key in SETTINGS_KEYS)


def row_diff(rows):
    """Before and after, one line per device, for diff mode."""
    before = []
    after = []
    for row in rows:
        was = row['before']
        will = row['after'] if row['result'] in GOOD_RESULTS else was
        before.append('%s %s\n' % (row['mac'], settings_text(was, row['result'])))
        after.append('%s %s\n' % (row['mac'], settings_text(will, row['result'])))
    return dict(before=''.join(before), after=''.join(after))


def failed_rows_message(bad):
    parts = []
    for row in bad:
        text = '%s: %s' % (row['mac'], row['result'])
        if row['detail']:
            text += ' (%s)' % row['detail']
        parts.append(text)
    return '; '.join(parts)


def plan_csv(rows):
    """A plan file with a header line, for rows given as a list."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator='\n')
    writer.writerow(('mac',) + SETTINGS_KEYS)
    for row in rows:
        writer.writerow([row['mac']] + [row[key] for key in SETTINGS_KEYS])
    return out.getvalue()


def mac_key(text):
    """A MAC address as korvex prints it (00-1A-2B-3C-4D-5E), whatever its separators."""
    return str(text or '').strip().upper().replace(':', '-')


def read_plan(path):
    """The rows of a plan file: mac,ip,mask,gateway a line, a header line, # comments."""
    rows = []
    with open(path, newline='', encoding='utf-8-sig') as f:
        lines = [line for line in f if line.strip() and not line.lstrip().startswith('#')]
    if not lines:
        return rows
    delimiter = ';' if lines[0].count(';') > lines[0].count(',') else ','
    table = list(csv.reader(lines, delimiter=delimiter))
    columns = ('mac',) + SETTINGS_KEYS
    header = [cell.strip().lower() for cell in table[0]]
    if 'mac' in header:
        order = [header.index(key) if key in header else None for key in columns]
        table = table[1:]
    else:
        order = list(range(len(columns)))
    for cells in table:
        values = [cells[i].strip() if i is not None and i < len(cells) else '' for i in order]
        rows.append(dict(zip(columns, values)))
    return rows


def preview_from_search(devices, plan):
    """What an older korvex's readdress would do with PLAN, from DEVICES its search found:
    a device already at its row's settings is left alone, an address held by a device
    outside the plan is refused."""
    found = dict((mac_key(d.get('mac')), d) for d in devices)
    planned = set(mac_key(row['mac']) for row in plan)
    holders = dict((d.get('ip'), mac) for mac, d in found.items() if mac not in planned)
    rows = []
    for row in plan:
        mac = mac_key(row['mac'])
        after = settings_of(row)
        device = found.get(mac)
        before = settings_of(device) if device else None
        if device is None:
            result, detail = 'not_found', 'no device with this MAC answered the search'
        elif before == after:
            result, detail = 'unchanged', ''
        elif row['ip'] in holders:
            result = 'address_taken'
            detail = '%s holds %s' % (holders[row['ip']], row['ip'])
        else:
            result, detail = 'would_change', 'at %s' % before['ip']
        rows.append(dict(mac=mac, result=result, changed=False, before=before, after=after,
                         detail=detail))
    return rows


class Korvex:
    """korvex on the managed host, run with an argument list and --json."""

    def __init__(self, module):
        self.module = module
        self.program = self._find(module.params['executable'])
        # A plan file the module wrote from a list: errors name the list's elements instead.
        self.rows_file = None

    def _find(self, name):
        if os.sep in name:
            if os.path.isfile(name) and os.access(name, os.X_OK):
                return name
            self.module.fail_json(msg='%s is not an executable file' % name)
        return self.module.get_bin_path(name, required=True)

    def run(self, command, arguments, environ=None):
        """Runs korvex and returns (rc, parsed standard output or None, error text)."""
        argv = [self.program, command, '--card', self.module.params['card']]
        argv += [str(a) for a in arguments] + ['--json']
        # Values go to korvex as they are: no ~ or $VAR expansion of a card or a path.
        rc, out, err = self.module.run_command(argv, environ_update=environ or {},
                                               expand_user_and_vars=False)
        try:
            parsed = json.loads(out) if out.strip() else None
        except ValueError:
            parsed = None
        return rc, parsed, self.error_of(rc, err)

    @staticmethod
    def error_of(rc, err):
        """The error korvex reported: its JSON object, or its text when it wrote plain lines."""
        lines = [line.strip() for line in (err or '').splitlines() if line.strip()]
        for line in lines:
            try:
                obj = json.loads(line)
            except ValueError:
                continue
            if isinstance(obj, dict) and 'error' in obj:
                return obj
        text = '; '.join(lines) or EXIT_MEANINGS.get(rc, 'exit status %d' % rc)
        return dict(error=text, exit=rc)

    def fail(self, command, rc, error, **extra):
        message = error.get('error') or EXIT_MEANINGS.get(rc, 'exit status %d' % rc)
        # korvex names itself and its command at the start of a message.
        message = re.sub(r'^korvex( [a-z]+)?: ', '', message)
        if self.rows_file:
            # Line 1 of the file is its header, so line N holds rows[N - 2].
            message = re.sub(re.escape(self.rows_file) + r':(\d+)',
                             lambda m: 'rows[%d]' % (int(m.group(1)) - 2), message)
            message = message.replace(self.rows_file, 'rows')
            line = error.get('line')
            if isinstance(line, int) and line >= 2 and 'rows[' not in message:
                message += ' (rows[%d])' % (line - 2)
        self.module.fail_json(msg='korvex %s: %s' % (command, message), rc=rc, **extra)

    def discover(self, arguments=(), **extra):
        """The devices a search finds, None when none answered (korvex exits 3 then: an empty
        segment is an answer, not a failure). Fails the task, with EXTRA in its result, on
        any other error."""
        rc, devices, error = self.run('discover', list(arguments))
        if rc == 3 and devices in (None, []):
            return None
        if rc != 0 or not isinstance(devices, list):
            self.fail('discover', rc, error, changed=False, **extra)
        return devices

    def search(self):
        """The devices a search finds, [] when none answered."""
        return self.discover(rows=[]) or []

    def readdress(self, arguments, check, plan):
        """Runs readdress (with --check in check mode) and returns (rc, rows, error); fails the
        task when korvex printed no rows. PLAN, a callable giving the plan's rows, serves a
        korvex whose readdress has no --check: its check mode is worked out from a search."""
        if check:
            arguments = list(arguments) + ['--check']
        rc, parsed, error = self.run('readdress', arguments)
        if check and rc == 2 and UNKNOWN_CHECK.search(error.get('error', '')):
            try:
                wanted = plan()
            except (OSError, ValueError) as e:
                self.fail('readdress', 2, dict(error='cannot read the plan: %s' % e),
                          changed=False, rows=[])
            self.module.warn('this korvex has no readdress --check: the check was worked out '
                             'from a search, without the checks a newer korvex makes')
            rows = preview_from_search(self.search(), wanted)
            return (3 if any(r['result'] == 'not_found' for r in rows) else 0), rows, {}
        if not isinstance(parsed, list) or not all(isinstance(r, dict) for r in parsed):
            self.fail('readdress', rc, error, changed=False, rows=[])
        return rc, [normalize_row(raw) for raw in parsed], error


def finish_readdress(module, korvex, rc, rows, error, **extra):
    """Ends the module with readdress's rows. A row that ended other than changed, unchanged
    or would_change fails the task, naming its MAC and result; the rows stay in the result."""
    if module.check_mode:
        changed = any(row['result'] == 'would_change' for row in rows)
    else:
        changed = any(row['changed'] for row in rows)
    result = dict(changed=changed, rows=rows, **extra)
    if module._diff:
        result['diff'] = row_diff(rows)
    bad = [row for row in rows if row['result'] not in GOOD_RESULTS]
    if bad:
        module.fail_json(msg=failed_rows_message(bad), rc=rc, **result)
    if rc != 0:
        korvex.fail('readdress', rc, error, **result)
    module.exit_json(**result)
