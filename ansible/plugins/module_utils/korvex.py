# -*- coding: utf-8 -*-
# Copyright (c) 2026 the korvex-config developers
# MIT License (see LICENSE in the korvex-config sources)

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
(``done``, ``already there``...) and errors as plain text; both are read too.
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

# The results a row may end with, and those that leave the device as the row wants it.
RESULTS = ('changed', 'unchanged', 'would_change', 'not_found', 'no_answer',
           'address_taken', 'conflict', 'not_sent', 'refused')
GOOD_RESULTS = ('changed', 'unchanged', 'would_change')

# Results as older korvex printed them.
RESULT_WORDS = {
    'done': 'changed',
    'already there': 'unchanged',
}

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
    after = settings_of(raw.get('after')) if isinstance(raw.get('after'), dict) else settings_of(raw)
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


def settings_text(settings):
    if settings is None:
        return 'not found'
    return 'ip %s mask %s gateway %s' % tuple(settings.get(key) for key in SETTINGS_KEYS)


def row_diff(rows):
    """Before and after, one line per device, for diff mode."""
    before = []
    after = []
    for row in rows:
        was = row['before']
        will = row['after'] if row['result'] in GOOD_RESULTS else was
        before.append('%s %s\n' % (row['mac'], settings_text(was)))
        after.append('%s %s\n' % (row['mac'], settings_text(will)))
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
        if self.rows_file:
            # Line 1 of the file is its header, so line N holds rows[N - 2].
            message = re.sub(re.escape(self.rows_file) + r':(\d+)',
                             lambda m: 'rows[%d]' % (int(m.group(1)) - 2), message)
            message = message.replace(self.rows_file, 'rows')
            if isinstance(error.get('line'), int) and error['line'] >= 2:
                message += ' (rows[%d])' % (error['line'] - 2)
        self.module.fail_json(msg='korvex %s: %s' % (command, message), rc=rc, **extra)

    def readdress(self, arguments, check):
        """Runs readdress (with --check in check mode) and returns (rc, rows, error); fails the
        task when korvex printed no rows."""
        if check:
            arguments = list(arguments) + ['--check']
        rc, parsed, error = self.run('readdress', arguments)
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
