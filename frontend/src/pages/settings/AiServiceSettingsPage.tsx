import { Bot, CheckCircle2, Eye, EyeOff, ExternalLink, Info, XCircle } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import {
  type AiProviderId,
  detectPreset,
  getPreset,
  keyToStore,
  OLLAMA_PLACEHOLDER_KEY,
  presetsForLanguage,
} from '../../components/settings/aiPresets';
import { Collapsible } from '../../components/settings/Collapsible';
import { ProviderTiles } from '../../components/settings/ProviderTiles';
import { IconTitle, SettingsPage } from '../../components/settings/SettingsPage';
import { Button, Card, Field, LoadingState, Select, TextInput } from '../../components/ui';
import { isDesktop } from '../../lib/desktop';
import { openUrl } from '../../lib/desktop/opener';
import { useAiConfigStore } from '../../stores/aiConfig';
import type { AiConfig } from '../../types/models';

const CUSTOM_MODEL = 'custom';
const EMPTY_FORM: AiConfig = { apiUrl: '', apiKey: '', modelName: '' };

export function AiServiceSettingsPage() {
  const { t, i18n } = useTranslation('settings');
  const config = useAiConfigStore((s) => s.config);
  const isLoading = useAiConfigStore((s) => s.isLoading);
  const isTesting = useAiConfigStore((s) => s.isTesting);
  const testResult = useAiConfigStore((s) => s.testResult);
  const loadConfig = useAiConfigStore((s) => s.loadConfig);
  const updateConfig = useAiConfigStore((s) => s.updateConfig);
  const testConnection = useAiConfigStore((s) => s.testConnection);
  const clearTestResult = useAiConfigStore((s) => s.clearTestResult);

  const [requested, setRequested] = useState(false);
  const [form, setForm] = useState<AiConfig>(EMPTY_FORM);
  const [showKey, setShowKey] = useState(false);
  const [saving, setSaving] = useState(false);
  const [dirty, setDirty] = useState(false);
  const [selectedPreset, setSelectedPreset] = useState<AiProviderId>('custom');
  const [customModel, setCustomModel] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [advancedOpen, setAdvancedOpen] = useState(false);

  useEffect(() => {
    setRequested(true);
    void loadConfig();
  }, [loadConfig]);

  // A loaded or saved record becomes the form.
  useEffect(() => {
    if (!config) return;
    setForm(config);
    setDirty(false);
    const preset = detectPreset(config.apiUrl);
    setSelectedPreset(preset);
    if (config.modelName !== '') setCustomModel(!getPreset(preset).models.includes(config.modelName));
  }, [config]);

  const { ids, recommended } = presetsForLanguage(i18n.language ?? '');
  const preset = getPreset(selectedPreset);

  const edit = (changes: Partial<AiConfig>) => {
    setForm((f) => ({ ...f, ...changes }));
    setDirty(true);
    clearTestResult();
  };

  const choosePreset = (id: AiProviderId) => {
    const previous = getPreset(selectedPreset);
    setSelectedPreset(id);
    setHelpOpen(false);
    if (id === 'custom') {
      setAdvancedOpen(true);
      setCustomModel(true);
      return;
    }
    const next = getPreset(id);
    setForm((f) => {
      // The keyless preset's stored placeholder is no key to carry over to a real service.
      const carried = !previous.requiresApiKey && f.apiKey === OLLAMA_PLACEHOLDER_KEY ? '' : f.apiKey;
      return { apiUrl: next.apiUrl, modelName: next.defaultModel, apiKey: next.requiresApiKey ? carried : '' };
    });
    setCustomModel(false);
    setAdvancedOpen(false);
    setDirty(true);
    clearTestResult();
  };

  const chooseModel = (value: string) => {
    if (value === CUSTOM_MODEL) {
      setCustomModel(true);
      edit({ modelName: '' });
    } else {
      setCustomModel(false);
      edit({ modelName: value });
    }
  };

  const save = async () => {
    setSaving(true);
    try {
      await updateConfig({ ...form, apiKey: keyToStore(selectedPreset, form.apiKey) });
    } catch (err) {
      console.error('保存失败:', err);
    } finally {
      setSaving(false);
    }
  };

  const test = async () => {
    // The test reads the stored settings: store the edits first (a failed save still tests the old ones).
    if (dirty) await save();
    await testConnection();
  };

  if (isLoading || !requested) {
    return <LoadingState />;
  }

  const testDisabled =
    isTesting || form.apiUrl === '' || (form.apiKey === '' && preset.requiresApiKey) || form.modelName === '';
  const helpSteps = [1, 2, 3]
    .map((n) => t(`ai.help.${selectedPreset}.step${n}`, { defaultValue: '' }))
    .filter((text) => text !== '');

  return (
    <SettingsPage>
      <Card
        title={<IconTitle icon={Bot}>{t('ai.title')}</IconTitle>}
        description={
          <>
            {t('ai.description')}
            <span className="mt-1.5 flex items-start gap-1.5 text-xs text-slate-400 dark:text-slate-500">
              <Info aria-hidden className="mt-px h-3.5 w-3.5 shrink-0" />
              {t('ai.costNotice')}
            </span>
          </>
        }
      >
        <div className="space-y-6">
          <div>
            <p className="mb-2 text-sm font-medium text-slate-700 dark:text-slate-200">{t('ai.provider.title')}</p>
            <ProviderTiles ids={ids} selected={selectedPreset} recommended={recommended} onSelect={choosePreset} />
          </div>

          <Field label={t('ai.model.title')} htmlFor="ai-model">
            {selectedPreset === 'custom' ? (
              <TextInput
                id="ai-model"
                value={form.modelName}
                placeholder={t('ai.model.customPlaceholder')}
                onChange={(e) => edit({ modelName: e.target.value })}
              />
            ) : (
              <div className="space-y-2">
                <Select
                  id="ai-model"
                  value={customModel ? CUSTOM_MODEL : form.modelName}
                  onChange={(e) => chooseModel(e.target.value)}
                >
                  {preset.models.map((model) => (
                    <option key={model} value={model}>
                      {model}
                    </option>
                  ))}
                  <option value={CUSTOM_MODEL}>{t('ai.model.custom')}</option>
                </Select>
                {customModel && (
                  <TextInput
                    aria-label={t('ai.model.custom')}
                    data-testid="custom-model"
                    value={form.modelName}
                    placeholder={t('ai.model.customPlaceholder')}
                    onChange={(e) => edit({ modelName: e.target.value })}
                  />
                )}
              </div>
            )}
          </Field>

          {preset.requiresApiKey ? (
            <div className="space-y-2">
              <Field label={t('ai.apiKey')} htmlFor="ai-key">
                <div className="relative">
                  <TextInput
                    id="ai-key"
                    type={showKey ? 'text' : 'password'}
                    autoComplete="off"
                    spellCheck={false}
                    value={form.apiKey}
                    placeholder={t('ai.apiKeyPlaceholder')}
                    onChange={(e) => edit({ apiKey: e.target.value })}
                    className="pr-10"
                  />
                  <button
                    type="button"
                    aria-label={t('ai.apiKey')}
                    aria-pressed={showKey}
                    onClick={() => setShowKey((v) => !v)}
                    className="absolute inset-y-0 right-0 flex w-10 items-center justify-center text-slate-400 hover:text-slate-600 dark:hover:text-slate-200"
                  >
                    {showKey ? <EyeOff aria-hidden className="h-4 w-4" /> : <Eye aria-hidden className="h-4 w-4" />}
                  </button>
                </div>
              </Field>
              <Collapsible title={t('ai.help.title')} open={helpOpen} onOpenChange={setHelpOpen}>
                <div className="rounded-lg bg-slate-50 p-3 text-sm text-slate-600 dark:bg-slate-900/60 dark:text-slate-300">
                  <ul className="space-y-1">
                    {helpSteps.map((text) => (
                      <li key={text}>{text}</li>
                    ))}
                  </ul>
                  {preset.consoleUrl && (
                    <Button
                      size="sm"
                      variant="secondary"
                      className="mt-3"
                      onClick={() => void openUrl(preset.consoleUrl!)}
                    >
                      <ExternalLink aria-hidden className="h-3.5 w-3.5" />
                      {t('ai.help.openConsole')}
                    </Button>
                  )}
                </div>
              </Collapsible>
            </div>
          ) : (
            <p
              data-testid="ollama-note"
              className="flex items-center gap-2 rounded-lg border border-green-200 bg-green-50 px-3 py-2 text-sm text-green-800 dark:border-green-800/60 dark:bg-green-900/20 dark:text-green-200"
            >
              <CheckCircle2 aria-hidden className="h-4 w-4 shrink-0" />
              {t('ai.ollamaNoKey')}
            </p>
          )}

          <Collapsible title={t('ai.advanced.title')} open={advancedOpen} onOpenChange={setAdvancedOpen}>
            <div className="space-y-2 rounded-lg border border-slate-200 p-3 dark:border-slate-700">
              <Field label={t('ai.apiUrl')} htmlFor="ai-url" hint={t('ai.apiUrlHint')}>
                <TextInput
                  id="ai-url"
                  type="url"
                  spellCheck={false}
                  value={form.apiUrl}
                  placeholder={getPreset('openai').apiUrl}
                  onChange={(e) => edit({ apiUrl: e.target.value })}
                  className="font-mono"
                />
              </Field>
              <p className="text-xs text-slate-500 dark:text-slate-400">{t('ai.advanced.hint')}</p>
            </div>
          </Collapsible>

          {testResult && (
            <div
              role="status"
              data-testid="test-result"
              data-success={testResult.success}
              className={
                testResult.success
                  ? 'flex gap-2 rounded-lg border border-green-200 bg-green-50 p-3 text-sm text-green-800 dark:border-green-800/60 dark:bg-green-900/20 dark:text-green-200'
                  : 'flex gap-2 rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-800 dark:border-red-800/60 dark:bg-red-900/20 dark:text-red-200'
              }
            >
              {testResult.success ? (
                <CheckCircle2 aria-hidden className="mt-0.5 h-4 w-4 shrink-0" />
              ) : (
                <XCircle aria-hidden className="mt-0.5 h-4 w-4 shrink-0" />
              )}
              <div className="min-w-0 break-words">
                <p>{testResult.message}</p>
                {testResult.modelInfo != null && (
                  <p className="mt-1 text-xs opacity-80">
                    {t('ai.modelInfo')}: {testResult.modelInfo}
                  </p>
                )}
              </div>
            </div>
          )}

          <div className="flex items-center gap-3 border-t border-slate-200 pt-5 dark:border-slate-700">
            <Button variant="primary" busy={saving} disabled={!dirty} onClick={() => void save()}>
              {t('ai.saveConfig')}
            </Button>
            {isDesktop && (
              <Button variant="secondary" busy={isTesting} disabled={testDisabled} onClick={() => void test()}>
                {t('ai.testConnection')}
              </Button>
            )}
          </div>
        </div>
      </Card>
    </SettingsPage>
  );
}
