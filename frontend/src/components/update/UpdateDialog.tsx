// The update check and its dialog come with the update work; the shell already mounts both.
export function useUpdateCheck(): void {}

export function UpdateDialog() {
  return null;
}
