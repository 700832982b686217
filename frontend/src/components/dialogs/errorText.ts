/** The text a dialog shows for a failure: its own message, else the dialog's fallback. */
export function errorText(err: unknown, fallback: string): string {
  return err instanceof Error && err.message ? err.message : fallback;
}
