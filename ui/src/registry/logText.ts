/**
 * A device's text (its name, host, serial, firmware version) made safe for one log line: control characters of
 * every kind (C0, DEL, C1) become escapes, and so does the backslash itself, so a device can neither end a line,
 * forge the next one, nor reach a terminal as a control. The same form as the host's own log lines.
 */
export function logText(text: string): string {
  return text.replace(/[\\\u0000-\u001f\u007f-\u009f]/g, (c) => {
    switch (c) {
      case '\\':
        return '\\\\';
      case '\n':
        return '\\n';
      case '\r':
        return '\\r';
      case '\t':
        return '\\t';
    }
    const code = c.charCodeAt(0).toString(16).padStart(2, '0');
    return c.charCodeAt(0) >= 0x80 ? `\\u00${code}` : `\\x${code}`;
  });
}
