import { apiPost } from './client';

// The AI title and tag suggestions of the bookmark form; the same HTTP routes in the window and a tab.

export async function aiGenerateTitle(url: string, currentTitle: string): Promise<string> {
  const answer = await apiPost<{ title: string }>('/ai/title/generate', { url, currentTitle });
  return answer.title;
}

export interface SuggestTagsInput {
  title: string;
  url: string;
  description?: string;
  spaceId: string | null;
  /** The interface language, "zh" or "en". */
  locale: string;
}

export async function aiSuggestTags({ title, url, description, spaceId, locale }: SuggestTagsInput): Promise<string[]> {
  const body: Record<string, string> = { title, url, locale };
  if (description) body.description = description;
  if (spaceId) body.spaceId = spaceId;
  const answer = await apiPost<{ tags: string[] }>('/ai/tags/suggest', body);
  return answer.tags;
}
